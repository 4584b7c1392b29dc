# SPDX-License-Identifier: MIT
# cmake -DPO=IN -DOUTPUT=OUT -DTEAM=ADDRESS -P translation_team.cmake
# Writes the translation IN to OUT with its translation-bugs entry made for
# the translation team address ADDRESS. That message's id holds the address
# the build was configured with, so a build for another team would look up
# an id that no catalogue has and print the line in English; here the old
# address in the id and in each translation becomes the new one. Strings
# continued over several lines are joined first (msgfmt reads them as one),
# so that a wrapped address is found whole.
file(READ "${PO}" text)
string(REPLACE "\"\n\"" "" text "${text}")
set(head "\nmsgid \"Report any translation bugs to <")
string(FIND "${text}" "${head}" start)
if(NOT start EQUAL -1)
  string(SUBSTRING "${text}" ${start} -1 entry)
  string(FIND "${entry}" "\n\n" end)
  string(SUBSTRING "${entry}" 0 ${end} entry)
  string(LENGTH "${head}" head_length)
  string(SUBSTRING "${entry}" ${head_length} -1 old)
  string(FIND "${old}" ">" old_end)
  string(SUBSTRING "${old}" 0 ${old_end} old)
  string(REPLACE "<${old}>" "<${TEAM}>" new_entry "${entry}")
  string(REPLACE "${entry}" "${new_entry}" text "${text}")
endif()
file(WRITE "${OUTPUT}" "${text}")

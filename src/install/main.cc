// Placeholder until the command line lands.
#include "lib/close_streams.h"
#include "lib/program.h"

int main(int, char** argv) {
  start_program(argv[0], 1, close_input_and_output_streams);
  return 1;
}

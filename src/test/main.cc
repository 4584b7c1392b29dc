// Placeholder until the evaluator lands.
#include "lib/close_streams.h"
#include "lib/program.h"

int main(int, char** argv) {
  start_program(argv[0], 2, close_output_streams);
  return 1;
}

// Process entry point of the port.
#include "runtime/startup.h"

int main(int argc, char **argv) { return do2_main(argc, argv); }

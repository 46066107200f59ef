// Entry point of the test program. Before anything touches the file system it
// points HOME and XDG_CONFIG_HOME at a fresh temporary folder, so that no test
// can read or write a real user's data, and removes that folder at the end.
#include "support/TestEnvironment.h"

int main (int argc, char** argv) { return brimza::test::runTestProgram (argc, argv); }

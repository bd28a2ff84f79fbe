/*
 * Passes the process arguments to run_velmarn, whose result becomes the exit code.
 */
#include "GUI/startup.h"

int main(int argc, char** argv) { return velmarn::run_velmarn(argc, argv); }

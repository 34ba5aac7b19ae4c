/*
 * Program entry point: passes the command line unchanged to app_main.
 */
#include "app_main.hpp"

int main(int argc, char** argv) {
  // If app_main returns, main ends with status 0.
  brenvo::main::app_main(argc, argv);
}

/*
 * Hands the command-line arguments, without the program name, to velk::Quor::main.
 */
#include "Velk/Quor.h"

int main(int argc, char** argv) { return velk::Quor::main({argv + 1, argv + argc}); }

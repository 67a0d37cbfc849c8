/*
 * Runs the shared converter on the command line with the decimal variant.
 */
#include "converter/driver.h"
#include "converter/variant.h"

int main(int argc, char** argv) { RunConverter(kNumpourVariant, argc, argv); }

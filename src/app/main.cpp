/*
 * Hands the arguments to runZembra and returns its exit code.
 */
#include "app/startup.h"

int main(int argc, char* argv[]) {
    return zembra::runZembra(argc, argv);
}

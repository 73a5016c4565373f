/*
 * Creates the application and returns runTarsel's result as the exit code.
 */
#include "TarselApplication.h"

int main(int argc, char** argv) {
  TarselApplication app(argc, argv);
  return runTarsel(app);
}

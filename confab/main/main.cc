// The meetings client's entry point: everything happens in Execute.
#include "confab/cmd/root.h"

int main(int argc, char** argv) {
  return confab::cmd::Execute(platform::cli::ArgsFromMain(argc, argv));
}

// Wrenquill's entry point. No command-line argument is read: everything the
// program needs comes from its configuration, its data folders and a few
// environment variables. Without a display it runs with no window and says on
// standard error where the page can be opened.

#include "desktop/startup/run_app.h"

int main(int argc, char** argv) {
  wq::run_app(argc, argv);
}

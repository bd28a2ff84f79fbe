#include <gtest/gtest.h>

#include "GUI/application.h"
#include "support/x11_test_support.h"

int main(int argc, char** argv) {
  // A desktop of its own, whatever DISPLAY the caller has.
  velmarn::testing::PrivateDisplay display(argc, argv);
  qputenv("QT_QPA_PLATFORM", velmarn::testing::PrivateDisplay::available() ? "xcb" : "offscreen");
  velmarn::VelmarnApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

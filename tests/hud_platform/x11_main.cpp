#include <gtest/gtest.h>

#include <QCoreApplication>

#include "support/x11_test_support.h"

int main(int argc, char** argv) {
  // Every test process has a desktop of its own.
  velmarn::testing::PrivateDisplay display(argc, argv);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

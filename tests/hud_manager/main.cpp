#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  // The feed answers through queued signals and timers: an event loop is needed.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

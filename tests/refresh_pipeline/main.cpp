#include <gtest/gtest.h>

#include <QCoreApplication>

// The worker threads report through queued signals: the tests run an event loop.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

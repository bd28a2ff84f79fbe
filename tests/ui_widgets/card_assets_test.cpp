/*
 * Checks the card images on disk in two ways: the installed ones load at 30 x 45 for the 36 Short
 * Deck tokens and the back, and a fresh run of the generator gives the same bytes as those
 * installed. The second test runs the generator as a separate process and needs the images already
 * built into the program root.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include "config/paths.h"
#include "shared/cards_images.h"

namespace velmarn {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The build draws every Short Deck card and the back into the program root.
TEST(CardAssets, EveryShortDeckCardHasAnImageInTheProgramRoot) {
  for (char rank : std::string("AKQJT9876")) {
    for (char suit : std::string("cdhs")) {
      const QString token = QString(QChar(rank)) + QChar(suit);
      const QImage image(card_asset_path(token));
      EXPECT_EQ(image.size(), QSize(30, 45)) << token.toStdString();
      EXPECT_FALSE(card_pixmap(token).isNull()) << token.toStdString();
    }
  }
  EXPECT_EQ(
      QImage(QString::fromStdString(program_path("assets/cards/back_card.png").string())).size(),
      QSize(30, 45));
}

TEST(CardAssets, GeneratorIsDeterministic) {
  QTemporaryDir dir;
  const fs::path out = fs::path(dir.path().toStdString()) / "cards";
  // Single quotes keep spaces in either path from splitting the shell command.
  const std::string command =
      std::string("'") + VELMARN_CARD_GENERATOR + "' '" + out.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  int compared = 0;
  for (const auto& entry : fs::directory_iterator(out)) {
    const fs::path installed = program_path("assets/cards") / entry.path().filename();
    EXPECT_EQ(bytes_of(entry.path()), bytes_of(installed)) << entry.path().filename();
    ++compared;
  }
  // 52 faces plus the back make 53; the count also keeps an empty folder from passing.
  EXPECT_EQ(compared, 13 * 4 + 1);
}

}  // namespace
}  // namespace velmarn

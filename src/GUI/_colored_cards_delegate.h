#pragma once

#include "shared/cards_images.h"

namespace velmarn {

// The card delegate under the name the older windows use; it adds nothing.
class ColoredCardsItemDelegate : public CardImagesDelegate {
 public:
  using CardImagesDelegate::CardImagesDelegate;
};

}  // namespace velmarn

#pragma once

// Names that come from outside (screen names, database names) inside a text
// of our own.

#include <QChar>
#include <QString>

namespace velmarn {

// The name set apart from the text around it (first-strong isolate): a
// right-to-left override or a right-to-left script inside it ends with it
// instead of reordering what follows.
inline QString bidi_isolated(const QString& name) {
  return QChar(0x2068) + name + QChar(0x2069);
}

}  // namespace velmarn

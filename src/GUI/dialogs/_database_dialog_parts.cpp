#include "GUI/dialogs/_database_dialog_parts.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

namespace velmarn {

void add_database_dialog_title(QWidget* dialog, QVBoxLayout* layout, const QString& text) {
  auto* title = new QLabel(text, dialog);
  QFont bold = title->font();
  bold.setBold(true);
  bold.setPointSize(12);
  title->setFont(bold);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  auto* line = new QFrame(dialog);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);
}

}  // namespace velmarn

/*
 * Turns database exceptions into text a dialog can show, cutting connection failures to one line,
 * and builds the bold heading and separator at the top of a dialog.
 */
#include "GUI/dialogs/_database_dialog_parts.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "database/pg_connection.h"

namespace velmarn {

QString database_error_text(const std::exception& error, const QString& lead) {
  const QString text = QString::fromUtf8(error.what());
  if (!pg::is_connection_failure(error)) return lead + text;
  // libpq's first line names the server and the cause; the rest is detail.
  return QStringLiteral("✗ Database non disponibile: ") + text.section(QChar('\n'), 0, 0).trimmed();
}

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

/*
 * Gives controls accessible names and reports the controls still lacking one. PlainText cleans a
 * menu or button text. NameControls walks every descendant widget and fills an empty accessible
 * name from NameFor's sources in order. UnnamedControls uses the same NameFor check, so it reports
 * the controls NameControls would leave unnamed, plus nameless menu and tool bar actions.
 */
#include "desktop/ui/base/accessibility.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>
#include <QToolBar>
#include <QWidget>

namespace quillet::ui {

QString PlainText(const QString& text) {
  QString plain = text.section(QLatin1Char('\t'), 0, 0);
  QString out;
  out.reserve(plain.size());
  for (qsizetype i = 0; i < plain.size(); ++i) {
    // A single '&' is dropped and '&&' yields one literal '&': "Save && &Close" becomes "Save &
    // Close".
    if (plain[i] == QLatin1Char('&')) {
      if (i + 1 < plain.size() && plain[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += plain[i];
  }
  return out.trimmed();
}

namespace {

bool IsControl(const QWidget* widget) {
  return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
         qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
         qobject_cast<const QProgressBar*>(widget);
}

bool InsideScrollArea(const QWidget* widget) {
  // Walks up from the parent but stops before the top-level window, so a window that is itself a
  // scroll area does not count.
  for (const QWidget* up = widget->parentWidget(); up != nullptr && up != widget->window(); up = up->parentWidget()) {
    if (up->inherits("QAbstractScrollArea")) return true;
  }
  return false;
}

QString BuddyText(const QWidget* widget, const QWidget* root) {
  // Scans every QLabel under root for one whose buddy is this widget, and the first match wins, so
  // the label must be a descendant of root.
  for (const QLabel* label : root->findChildren<QLabel*>()) {
    if (label->buddy() == widget) return PlainText(label->text());
  }
  return {};
}

QString NameFor(const QWidget* widget, const QWidget* root) {
  // Sources in order: a button's own text, a buddy label, the tool tip, then a line edit's
  // placeholder. A button with empty text falls through to the rest.
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
    QString text = PlainText(button->text());
    if (!text.isEmpty()) return text;
  }
  QString name = BuddyText(widget, root);
  if (!name.isEmpty()) return name;
  if (!widget->toolTip().isEmpty()) return PlainText(widget->toolTip());
  if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->placeholderText();
  return {};
}

}  // namespace

void NameControls(QWidget* root) {
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    // Names already set, by hand or by an earlier pass, are kept, so a second call changes
    // nothing.
    if (!IsControl(widget) || !widget->accessibleName().isEmpty()) continue;
    QString name = NameFor(widget, root);
    if (!name.isEmpty()) widget->setAccessibleName(name);
  }
}

QStringList UnnamedControls(QWidget* root) {
  QStringList unnamed;
  auto describe = [](const QObject* object, const QString& extra) {
    return QString::fromLatin1(object->metaObject()->className()) + QLatin1Char(' ') + object->objectName() + extra;
  };
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (IsControl(widget) && widget->accessibleName().isEmpty() && NameFor(widget, root).isEmpty()) {
      // Scroll bars (in a scroll area's bar container) and the inner parts of composite widgets
      // are named by their owners.
      if (qobject_cast<QAbstractSlider*>(widget) && InsideScrollArea(widget)) continue;
      if (widget->objectName().startsWith(QLatin1String("qt_"))) continue;
      unnamed << describe(widget, {});
    }
    QList<QAction*> actions;
    // Actions are collected only from menus and tool bars. Separators and entries that open a
    // submenu are skipped. An action counts as named when its plain text or its tool tip is
    // non-empty.
    if (qobject_cast<QMenu*>(widget) || qobject_cast<QToolBar*>(widget)) actions = widget->actions();
    for (QAction* action : actions) {
      if (action->isSeparator() || action->menu()) continue;
      if (PlainText(action->text()).isEmpty() && action->toolTip().isEmpty()) {
        unnamed << describe(action, QStringLiteral(" in ") + widget->objectName());
      }
    }
  }
  return unnamed;
}

}  // namespace quillet::ui

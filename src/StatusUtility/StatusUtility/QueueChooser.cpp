/*
 * Shows a modal list of queue display names, with the first row preselected, and reports which row
 * the user opened. The Open button, Cancel or Escape, and activating a row each end the dialog
 * through accept or reject. chosen() reads the dialog's result together with the current row, so
 * it means something only after exec() has returned. ChooseQueue wraps construction, exec and
 * chosen() in one blocking call whose index follows the order of displayNames.
 */
#include "QueueChooser.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Utility.h"

namespace qp40::statusutility {

namespace {

QString T(const char* key) {
    return QString::fromStdString(UtilText(key));
}

}  // namespace

QueueChooser::QueueChooser(const std::vector<std::string>& displayNames, QWidget* parent)
    : QDialog(parent), list_(new QListWidget(this)) {
    setWindowTitle(T("util_chooseTitle"));
    // The installed theme icon (see packaging/Desktop.cmake).
    setWindowIcon(QIcon::fromTheme(QStringLiteral("morvane-qp40-status")));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(T("util_chooseLabel"), this);
    label->setTextFormat(Qt::PlainText);
    layout->addWidget(label);
    // Queue names come from the print server: shown as they are, never as markup.
    for (const std::string& name : displayNames) list_->addItem(QString::fromStdString(name));
    // With an empty list no row becomes current, so chosen() returns none even when accepted.
    list_->setCurrentRow(0);
    layout->addWidget(list_);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(T("util_open"), QDialogButtonBox::AcceptRole);
    buttons->addButton(T("util_cancel"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating a row accepts at once, without the Open button.
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
}

std::optional<size_t> QueueChooser::chosen() const {
    if (result() != QDialog::Accepted || list_->currentRow() < 0) return std::nullopt;
    return static_cast<size_t>(list_->currentRow());
}

std::optional<size_t> ChooseQueue(const std::vector<std::string>& displayNames) {
    QueueChooser chooser(displayNames);
    chooser.exec();
    return chooser.chosen();
}

}  // namespace qp40::statusutility

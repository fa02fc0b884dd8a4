// The small window in which the user picks one of several QP-40 queues.
#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QListWidget;

namespace qp40::statusutility {

class QueueChooser : public QDialog {
  public:
    explicit QueueChooser(const std::vector<std::string>& displayNames, QWidget* parent = nullptr);
    // The selected row once accepted; none when cancelled.
    std::optional<size_t> chosen() const;
    QListWidget* list() const { return list_; }

  private:
    QListWidget* list_;
};

// Shows the chooser and waits for the user.
std::optional<size_t> ChooseQueue(const std::vector<std::string>& displayNames);

}  // namespace qp40::statusutility

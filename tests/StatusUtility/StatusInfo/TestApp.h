// A QApplication on the offscreen platform for the status window's tests,
// and a temporary QP40_ROOT tree for the cache folder.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "InfoFile.h"

namespace qp40::statusinfo::testing {

inline QApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "statusinfo_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
        // Numbers as the tests write them, whatever the machine's locale;
        // the language tests choose their own.
        QLocale::setDefault(QLocale::c());
    }
    return qobject_cast<QApplication*>(QApplication::instance());
}

inline constexpr char kSerial[] = "QP4%200012%20345";
inline constexpr char kName[] = "MORVANE SYSTEMS QP-40";

// The information file the daemon writes for the test printer.
inline std::string InfoText(int status, int message, const std::string& total = "",
                            const std::string& size = "00310") {
    status::InfoValues v;
    v.model = "QP-40";
    v.status = status;
    v.message = message;
    v.version = "1.02";
    v.serial = kSerial;
    v.mediaSize = size;
    v.mediaInitial = "0200";
    v.mediaRemain = "0120";
    v.mediaRemainHalf = "0240";
    v.totalCount = total;
    return status::ComposeInfoText(v);
}

// One poll of a window: started as its timer does, shown once it is done
// (the poll runs off the UI thread).
template <typename Window>
void Poll(Window& w) {
    // Two rounds: when the window's own timer has a poll running, the first
    // round only waits for it, and it may have read the files before the
    // caller changed them; the second round's poll starts after that one.
    // A poll that ends the window ends the rounds.
    for (int round = 0; round < 2 && !w.terminated(); ++round) {
        const int before = w.pollsCompleted();
        w.repeateMethod();
        QElapsedTimer clock;
        clock.start();
        while (w.pollsCompleted() == before && clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_GT(w.pollsCompleted(), before) << "the poll did not end";
    }
}

// A fresh QP40_ROOT for one test, removed afterwards.
class RootTree {
  public:
    RootTree() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qp40-statuswin-XXXXXX");
        root_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
        ::setenv("QP40_ROOT", root_.c_str(), 1);
    }
    ~RootTree() {
        ::unsetenv("QP40_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    std::string root() const { return root_; }
    std::string Cache() const { return root_ + "/run/morvane/QP-40"; }
    void Write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(Cache());
        std::filesystem::permissions(Cache(), std::filesystem::perms(01777));
        std::ofstream(Cache() + "/" + name, std::ios::binary | std::ios::trunc) << text;
    }
    bool Has(const std::string& name) const {
        return std::filesystem::exists(Cache() + "/" + name);
    }

  private:
    std::string root_;
};

}  // namespace qp40::statusinfo::testing

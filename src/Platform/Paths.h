// Every absolute path and fixed file name the programs use.
//
// The constants are the installed locations. Programs never use them
// directly: they call Resolve() (or one of the named helpers), which puts the
// value of the environment variable QP40_ROOT in front when it is set, so
// tests and the demo run in a temporary tree without touching the system.
#pragma once

#include <string>
#include <string_view>

#include "BuildConfig.h"

namespace qp40::paths {

// Shared runtime folder: information files, job files and marker files.
// Runtime state, so it lives under /run and goes with a reboot. The vendor
// folder is root's (0755); the model folder is sticky and open to everyone
// (1777) so users' status windows can leave markers, while nobody can
// rename or delete another user's entries. systemd-tmpfiles makes both at
// boot (kTmpfilesConf), so no user program ever creates a folder root
// writes into.
inline constexpr std::string_view kCacheParent = "/run/morvane";
inline constexpr std::string_view kCacheFolder = "/run/morvane/QP-40";

// The queue's PPD and the name lpadmin knows it by (relative to CUPS's model folder).
inline constexpr std::string_view kPpdFile = QP40_INSTALL_PREFIX "/share/ppd/morvane/QP-40.gz";
inline constexpr std::string_view kPpdModelName = "morvane/QP-40.gz";
// CUPS finds a model name without a scheme only in its own model folder, so
// the PPD is linked there under kPpdModelName.
inline constexpr std::string_view kCupsModelFolder =
    QP40_CUPS_DATA_DIR "/model/morvane";
inline constexpr std::string_view kCupsModelLink =
    QP40_CUPS_DATA_DIR "/model/morvane/QP-40.gz";

// The printer's output ICC profile.
inline constexpr std::string_view kIccProfile =
    QP40_INSTALL_PREFIX "/share/color/icc/morvane/QP4_0101.icc";

// Tables of the ICC step made once per profile and LittleCMS version, so a
// job starts its first page without setting up a colour transform. Written
// by root alone (kIccCacheTool, at install and at boot), read by the filter.
inline constexpr std::string_view kIccTableCache = "/var/cache/morvane/qp40";
inline constexpr std::string_view kIccTableCacheParent = "/var/cache/morvane";
inline constexpr std::string_view kIccCacheTool =
    QP40_INSTALL_PREFIX "/lib/morvane/qp40/qp40-icc-cache";
inline constexpr std::string_view kIccCacheUnit = QP40_SYSTEMD_UNIT_DIR "/qp40-icc-cache.service";

// CUPS programs.
inline constexpr std::string_view kCupsFilter = QP40_CUPS_SERVERBIN_DIR "/filter/rastertoqp40";
inline constexpr std::string_view kPhotoFilter = QP40_CUPS_SERVERBIN_DIR "/filter/imagetoqp40";
// CUPS knows no HEIF: our types file names it for the photo filter.
inline constexpr std::string_view kPhotoMimeTypes = QP40_CUPS_DATA_DIR "/mime/qp40-photo.types";
inline constexpr std::string_view kCupsBackend = QP40_CUPS_SERVERBIN_DIR "/backend/qelbackend";
inline constexpr std::string_view kLpadmin = "/usr/sbin/lpadmin";

// The package's own programs and data.
inline constexpr std::string_view kPackageLibDir = QP40_INSTALL_PREFIX "/lib/morvane/qp40";
inline constexpr std::string_view kStatusDaemon = QP40_INSTALL_PREFIX "/lib/morvane/qp40/infoqp40";
inline constexpr std::string_view kStatusInfo = QP40_INSTALL_PREFIX "/lib/morvane/qp40/StatusInfoQP-40";
inline constexpr std::string_view kUninstallHelper =
    QP40_INSTALL_PREFIX "/lib/morvane/qp40/UninstallHelperQP40";
inline constexpr std::string_view kStatusUtility = QP40_INSTALL_PREFIX "/bin/StatusUtilityQP-40";
// The command-line uninstaller of an installation made with cmake --install.
inline constexpr std::string_view kUninstallTool = QP40_INSTALL_PREFIX "/sbin/Uninstall-QP40";
inline constexpr std::string_view kPackageDataDir = QP40_INSTALL_PREFIX "/share/morvane/qp40";

// Desktop integration: the printer utility's menu entry and its icon in the
// hicolor theme, as SVG and at these bitmap sizes (packaging/Desktop.cmake).
inline constexpr std::string_view kDesktopEntry =
    QP40_INSTALL_PREFIX "/share/applications/morvane-qp40-status.desktop";
inline constexpr std::string_view kIconThemeDir = QP40_INSTALL_PREFIX "/share/icons/hicolor";
inline constexpr std::string_view kAppIconName = "morvane-qp40-status";
inline constexpr int kAppIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The systemd-tmpfiles entry that makes the runtime folders.
inline constexpr std::string_view kTmpfilesConf =
    QP40_TMPFILES_DIR "/morvane-qp40.conf";

// Service manager units and the uninstall helper's socket.
inline constexpr std::string_view kSystemdUnitDir = QP40_SYSTEMD_UNIT_DIR;
inline constexpr std::string_view kDaemonUnit = QP40_SYSTEMD_UNIT_DIR "/infoqp40.service";
inline constexpr std::string_view kUninstallSocketUnit =
    QP40_SYSTEMD_UNIT_DIR "/UninstallHelperQP40.socket";
inline constexpr std::string_view kUninstallServiceUnit =
    QP40_SYSTEMD_UNIT_DIR "/UninstallHelperQP40@.service";
inline constexpr std::string_view kUninstallSocket = "/run/morvane/UninstallHelperQP40.sock";
// The service manager's control program. The uninstall helper runs it under
// QP40_ROOT too, so a relocated tree never stops the real system's daemon.
inline constexpr std::string_view kSystemctl = "/usr/bin/systemctl";
// Present only while systemd is the running service manager (sd_booted).
inline constexpr std::string_view kSystemdRunDir = "/run/systemd/system";
// dpkg's query program: which package owns a file (DPKG_ADMINDIR chooses
// the database, as for dpkg itself).
inline constexpr std::string_view kDpkgQuery = "/usr/bin/dpkg-query";
// The Debian package of the driver.
inline constexpr std::string_view kDebianPackage = "printer-driver-morvane-qp40";

// The printer application (driverless IPP printing): its program, its
// service (off while CUPS queues serve the printers), and the folder of
// its state and spooled jobs when it runs as root (the service's
// StateDirectory).
inline constexpr std::string_view kPrinterApp = QP40_INSTALL_PREFIX "/bin/qp40-printer-app";
inline constexpr std::string_view kPrinterAppUnit =
    QP40_SYSTEMD_UNIT_DIR "/qp40-printer-app.service";
inline constexpr std::string_view kPrinterAppStateDir = "/var/lib/qp40-printer-app";
inline constexpr std::string_view kPrinterAppStateFile =
    "/var/lib/qp40-printer-app/qp40-printer-app.state";
inline constexpr std::string_view kPrinterAppSpool = "/var/lib/qp40-printer-app/spool";
// Its runtime folder (the service's RuntimeDirectory, owner only): the
// local socket its sub-commands reach it on.
inline constexpr std::string_view kPrinterAppRuntimeDir = "/run/qp40-printer-app";
// Its PAM service (administrators sign in with their system password).
inline constexpr std::string_view kPamConfigDir = QP40_PAM_DIR;
inline constexpr std::string_view kPrinterAppPamService = "qp40-printer-app";
inline constexpr std::string_view kPrinterAppPamFile = QP40_PAM_DIR "/qp40-printer-app";
// The kernel's tables of TCP sockets and their owners: which local user a
// loopback client is. Read as they are, never under QP40_ROOT.
inline constexpr std::string_view kProcNetTcp[] = {"/proc/net/tcp", "/proc/net/tcp6"};

// Folders the package shares with other models of the maker, removed by the
// uninstall helper only when nothing else is left in them.
inline constexpr std::string_view kPpdFolder = QP40_INSTALL_PREFIX "/share/ppd/morvane";
inline constexpr std::string_view kIccFolder = QP40_INSTALL_PREFIX "/share/color/icc/morvane";
inline constexpr std::string_view kVendorLibDir = QP40_INSTALL_PREFIX "/lib/morvane";
inline constexpr std::string_view kVendorDataDir = QP40_INSTALL_PREFIX "/share/morvane";

// Fixed file names inside the cache folder.
inline constexpr std::string_view kInfoFilePrefix = "QP-40_";  // + escaped serial + ".log"
inline constexpr std::string_view kJobFilePrefix = "Print_";   // + job-id + ".log"
inline constexpr std::string_view kLogSuffix = ".log";

// The value of QP40_ROOT, or empty when it is not set.
std::string Root();

// QP40_ROOT + absolute.
std::string Resolve(std::string_view absolute);

// Convenience forms of the paths most programs need.
inline std::string CacheParent() { return Resolve(kCacheParent); }
inline std::string CacheFolder() { return Resolve(kCacheFolder); }

}  // namespace qp40::paths

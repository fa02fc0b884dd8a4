#include "Driver.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Backend.h"
#include "InfoFile.h"
#include "JobSender.h"
#include "Limits.h"
#include "Model.h"
#include "PageHeader.h"
#include "PhotoJob.h"
#include "PrinterAccess.h"
#include "RasterJob.h"
#include "StateReport.h"
#include "UsbScheme.h"
#include "WebPages.h"

namespace qp40::app {

pappl_pr_driver_t gDrivers[1] = {
    {kDriverName, kDriverDescription, "MFG:MORVANE SYSTEMS;MDL:QP-40;", nullptr}};

namespace {

constexpr const char* kSource = "main-roll";
constexpr const char* kMediaType = "photographic";
// While the printer needs the user's hand before a job: the pause between
// looks, and how many failed looks in a row mean it is gone (and is looked
// for on the bus).
constexpr auto kStatusPoll = std::chrono::seconds(2);
constexpr int kOfflineLooks = 3;

template <size_t N>
void Copy(char (&to)[N], const std::string& from) {
    std::strncpy(to, from.c_str(), N - 1);
    to[N - 1] = '\0';
}

pappl_media_col_t MediaCol(const IppMedium& m) {
    pappl_media_col_t col{};
    Copy(col.size_name, m.pwgName);
    col.size_width = m.width;
    col.size_length = m.length;
    Copy(col.source, kSource);
    Copy(col.type, kMediaType);
    return col;
}

// The attributes of the printer's identity, the printer's own where IPP has
// them: its firmware (the application's libraries PAPPL adds are left out,
// see LibcupsFixes.cpp) and its serial number.
constexpr const char* kIdentityAttributes[] = {
    "printer-firmware-name", "printer-firmware-patches", "printer-firmware-string-version",
    "printer-firmware-version", "printer-serial-number"};

bool IsIdentityAttribute(const char* name) {
    for (const char* n : kIdentityAttributes)
        if (std::strcmp(n, name) == 0) return true;
    return false;
}

// "1.53" as the octets 1, 53 of printer-firmware-version.
std::vector<unsigned char> VersionOctets(const std::string& version) {
    std::vector<unsigned char> octets;
    for (size_t start = 0; start < version.size() && octets.size() < 8;) {
        size_t end = version.find('.', start);
        if (end == std::string::npos) end = version.size();
        octets.push_back(static_cast<unsigned char>(std::atoi(version.substr(start, end - start).c_str())));
        start = end + 1;
    }
    return octets;
}

void AddIdentityAttributes(ipp_t* attrs, const std::string& version, const std::string& serial) {
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-firmware-name", nullptr, "QP-40");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-firmware-patches", nullptr, "");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-firmware-string-version", nullptr,
                 version.c_str());
    const std::vector<unsigned char> octets = VersionOctets(version);
    ippAddOctetString(attrs, IPP_TAG_PRINTER, "printer-firmware-version", octets.data(),
                      static_cast<int>(octets.size()));
    if (!serial.empty())
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-serial-number", nullptr,
                     serial.c_str());
}

bool IsOwnAttribute(const char* name);

// The loaded roll as the ready medium, only when it changed. PAPPL 1.3.1
// copies a ready medium into the default of the same source
// (printer-driver.c:339-346); the default is the user's, so it is put back.
void SetReadyMedium(pappl_printer_t* printer, const IppMedium& ready) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    if (data.media_ready[0].size_name == ready.pwgName) return;
    pappl_media_col_t col = MediaCol(ready);
    papplPrinterSetReadyMedia(printer, 1, &col);
    papplPrinterSetDriverDefaults(printer, &data, 0, nullptr);
}

// The printer's own firmware and serial as printer attributes, set again
// only when they change (setting them rebuilds the driver's attributes).
// The QP-40's settings' defaults of the printer are kept as they are.
void ShowPrinterIdentity(pappl_printer_t* printer, const std::string& version,
                         const std::string& serial) {
    if (version.empty()) return;
    std::unique_ptr<ipp_t, decltype(&ippDelete)> current(papplPrinterGetDriverAttributes(printer),
                                                         ippDelete);
    const auto text = [&current](const char* name) {
        ipp_attribute_t* a = ippFindAttribute(current.get(), name, IPP_TAG_ZERO);
        const char* value = a != nullptr ? ippGetString(a, 0, nullptr) : nullptr;
        return std::string(value != nullptr ? value : "");
    };
    if (text("printer-firmware-string-version") == version &&
        text("printer-serial-number") == serial)
        return;
    ipp_t* ours = ippNew();
    for (ipp_attribute_t* a = ippFirstAttribute(current.get()); a != nullptr;
         a = ippNextAttribute(current.get())) {
        const char* name = ippGetName(a);
        if (name != nullptr && IsOwnAttribute(name) && !IsIdentityAttribute(name))
            ippCopyAttribute(ours, a, 0);
    }
    AddIdentityAttributes(ours, version, serial);
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    papplPrinterSetDriverData(printer, &data, ours);
    ippDelete(ours);
}

// The printer's lifetime count of prints as printer-impressions-completed,
// which PAPPL otherwise counts from the application's own jobs alone.
void ShowPrintCount(pappl_printer_t* printer, const std::string& totalCount) {
    char* end = nullptr;
    const long count = std::strtol(totalCount.c_str(), &end, 10);
    if (totalCount.empty() || *end != '\0' || count < 0 || count > INT32_MAX) return;
    papplPrinterSetImpressionsCompleted(
        printer, static_cast<int>(count) - papplPrinterGetImpressionsCompleted(printer));
}

// Reasons, supplies and the loaded roll from what the printer said.
void ShowPrinterState(pappl_printer_t* printer, const status::InfoValues& values) {
    ReportPrinterStatus(printer, values.status.value_or(access::OfflineStatus()));
    pappl_supply_t supply{};
    // PAPPL 1.3.1 knows no colour for a ribbon of several panels: "multiple"
    // is answered "unknown" and its web page then draws no bar (the value is
    // past the end of its table of colours). The first panel's, as the
    // backend's first marker colour.
    supply.color = PAPPL_SUPPLY_COLOR_CYAN;
    Copy(supply.description, "Ribbon");
    supply.is_consumed = true;
    supply.level = access::MarkerLevel(values.mediaInitial, values.mediaRemain);
    supply.type = PAPPL_SUPPLY_TYPE_INK_RIBBON;
    papplPrinterSetSupplies(printer, 1, &supply);
    if (const IppMedium* ready = ReadyMedium(values.mediaSize)) SetReadyMedium(printer, *ready);
}

status::InfoValues Query(access::Printer& p) {
    return status::QueryInfoValues(p.intf.get(), p.model.c_str(), p.serial.c_str(), 0);
}

// PAPPL asks for the printer's state when a client asks for its attributes
// and no job is printing. A poll also asks for the lifetime counter (before
// the status, as the status utility does); the answers are shown once the
// printer is let go (showing takes PAPPL's printer lock, which a job's start
// holds while it waits for the printer).
bool StatusCallback(pappl_printer_t* printer) {
    status::InfoValues values;
    std::string serial;
    const OpenUse use = QueryPrinter(papplPrinterGetDeviceURI(printer), [&](access::Printer& p) {
        values = status::QueryInfoValues(p.intf.get(), p.model.c_str(), p.serial.c_str(),
                                         status::kMarkerTcUtil);
        serial = access::Unescape20(p.serial);
    });
    if (use == OpenUse::kBusy) return true;  // the job reports the state itself
    if (use == OpenUse::kNotOpen) {
        papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE,
                               PAPPL_PREASON_DEVICE_STATUS & ~PAPPL_PREASON_OFFLINE);
        return false;
    }
    ShowPrinterState(printer, values);
    ShowPrinterIdentity(printer, values.version, serial);
    ShowPrintCount(printer, values.totalCount);
    return true;
}

// A photo asked on a size with margins (the bordered one) is printed with
// the white border, unless the job itself says otherwise. A client's raster
// page is not: the client drew it for those margins, so its border is in the
// page already, and a second one would shrink it.
constexpr const char* kBorderOption = "photo-border";

bool HasMargins(const pappl_media_col_t& media) {
    return media.left_margin != 0 || media.right_margin != 0 || media.top_margin != 0 ||
           media.bottom_margin != 0;
}

bool IsClientRaster(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    return format != nullptr &&
           (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

// The job's own settings of the QP-40, then the printer's defaults for the
// rest. PAPPL 1.3.1 looks for "xxx-default" among the job's attributes, not
// the printer's (job-process.c:363-368), so saved defaults would never apply.
void AddVendorSettings(pappl_job_t* job, const pappl_pr_options_t& options, JobSettings* settings) {
    for (int i = 0; i < options.num_vendor; ++i)
        settings->vendor.emplace_back(options.vendor[i].name, options.vendor[i].value);
    const bool bordered = HasMargins(options.media) && !IsClientRaster(job) &&
                          cupsGetOption(kBorderOption, options.num_vendor, options.vendor) == nullptr;
    if (bordered) settings->vendor.emplace_back(kBorderOption, "white-border");
    std::unique_ptr<ipp_t, decltype(&ippDelete)> attrs(
        papplPrinterGetDriverAttributes(papplJobGetPrinter(job)), ippDelete);
    for (const VendorOption& o : VendorOptions()) {
        if (cupsGetOption(o.ipp, options.num_vendor, options.vendor) != nullptr) continue;
        if (bordered && std::strcmp(o.ipp, kBorderOption) == 0) continue;
        const std::string name = std::string(o.ipp) + "-default";
        ipp_attribute_t* a = ippFindAttribute(attrs.get(), name.c_str(), IPP_TAG_ZERO);
        char value[256];
        if (a != nullptr && ippAttributeString(a, value, sizeof value) > 0)
            settings->vendor.emplace_back(o.ipp, value);
    }
}

// Before a job, as the backend does: the printer's information for the
// filter, and a wait while the printer needs the user's hand (the job goes
// on when the cover is closed or the ribbon replaced, or ends if cancelled).
// A printer that stopped answering (unplugged, switched off) is looked for
// on the bus until it is back or the job is cancelled.
bool PrepareJob(pappl_job_t* job, pappl_device_t* device, access::Printer& p, std::string* jobInfo) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    status::InfoValues values = Query(p);
    ShowPrinterState(printer, values);
    int offline = 0;
    while (backend::ReportFor(*values.status).blocksPrinting) {
        ReportJobWaits(job, *values.status);
        if (papplJobIsCanceled(job)) {
            ReportJobGoesOn(job, "Canceled.");
            return false;
        }
        offline = *values.status == access::OfflineStatus() ? offline + 1 : 0;
        if (offline >= kOfflineLooks) {
            // Unplugged or powered off: look for it on the bus by its serial.
            if (!ReopenPrinter(device, [job] { return papplJobIsCanceled(job); })) {
                ReportJobGoesOn(job, "Canceled.");
                return false;
            }
            offline = 0;
        }
        std::this_thread::sleep_for(kStatusPoll);
        values = Query(p);
        ShowPrinterState(printer, values);
    }
    ReportJobGoesOn(job, "Printing.");
    *jobInfo = status::ComposeInfoText(values);
    return true;
}

// A job between its start and its end: the printer's information taken
// before it, and the filter, started at the first page (whose header gives
// the resolution).
struct JobData {
    std::string jobInfo;
    std::unique_ptr<RasterJob> raster;
};

JobData* JobOf(pappl_job_t* job) {
    return static_cast<JobData*>(papplJobGetData(job));
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    auto data = std::make_unique<JobData>();
    if (!BeginPrinterJob(job, device, &data->jobInfo)) return false;
    papplJobSetData(job, data.release());
    return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device, unsigned) {
    JobData* data = JobOf(job);
    if (data == nullptr) return false;
    if (!data->raster) {
        const std::string filterOptions = FilterOptionString(JobSettingsOf(job, *options));
        papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Filter options: %s", filterOptions.c_str());
        data->raster = std::make_unique<RasterJob>(job, device, filterOptions, data->jobInfo);
        if (!data->raster->Start()) return false;
    }
    return data->raster->StartPage(options->header);
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned,
               const unsigned char* line) {
    JobData* data = JobOf(job);
    return data != nullptr && data->raster && data->raster->WriteLine(line);
}

bool EndPage(pappl_job_t*, pappl_pr_options_t*, pappl_device_t*, unsigned) {
    return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    std::unique_ptr<JobData> data(JobOf(job));
    papplJobSetData(job, nullptr);
    return EndPrinterJob(job, device, data != nullptr && (!data->raster || data->raster->Finish()));
}

void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify printer: %s",
                    message != nullptr ? message : "");
}

// Attributes IPP Everywhere asks for that PAPPL does not give of itself. A
// photo is one page of one document, so "overrides" has nothing to change,
// and the colour rendering is the printer profile's ("auto").
void AddConformanceAttributes(ipp_t* attrs) {
    ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    const char* overrides[] = {"document-number", "pages"};
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported", 2, nullptr,
                  overrides);
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default",
                 nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported",
                 nullptr, "auto");
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back",
                 nullptr, "normal");
}

void AddVendorAttributes(ipp_t* attrs) {
    for (const VendorOption& o : VendorOptions()) {
        const std::string def = std::string(o.ipp) + "-default";
        const std::string sup = std::string(o.ipp) + "-supported";
        switch (o.kind) {
            case VendorOption::Kind::kKeyword: {
                ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr,
                             o.defaultValue);
                ipp_attribute_t* a = nullptr;
                for (const auto& [ipp, ppd] : o.choices) {
                    if (a == nullptr)
                        a = ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, sup.c_str(),
                                         nullptr, ipp);
                    else
                        ippSetString(attrs, &a, ippGetCount(a), ipp);
                }
                break;
            }
            case VendorOption::Kind::kBoolean:
                ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(),
                              std::strcmp(o.defaultValue, "true") == 0);
                ippAddBoolean(attrs, IPP_TAG_PRINTER, sup.c_str(), 1);
                break;
            case VendorOption::Kind::kRange:
                ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(),
                              std::atoi(o.defaultValue));
                ippAddRange(attrs, IPP_TAG_PRINTER, sup.c_str(), o.min, o.max);
                break;
        }
    }
}

// The attributes the driver adds to PAPPL's own (vendor settings and the
// conformance ones).
bool IsOwnAttribute(const char* name) {
    static const std::vector<std::string> names = [] {
        std::unique_ptr<ipp_t, decltype(&ippDelete)> attrs(ippNew(), ippDelete);
        AddVendorAttributes(attrs.get());
        AddConformanceAttributes(attrs.get());
        std::vector<std::string> n;
        for (ipp_attribute_t* a = ippFirstAttribute(attrs.get()); a != nullptr;
             a = ippNextAttribute(attrs.get()))
            n.emplace_back(ippGetName(a));
        return n;
    }();
    return IsIdentityAttribute(name) ||
           std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char*, pappl_pr_driver_data_t* data, ipp_t** attrs, void*) {
    if (driverName == nullptr || std::strcmp(driverName, kDriverName) != 0) return false;
    // The QP-40 is a USB printer: a network address ("Network Printer" of
    // PAPPL's Add Printer page, or any other scheme) reaches no QP-40.
    if (!IsPrinterDeviceUri(deviceUri)) {
        papplLog(system, PAPPL_LOGLEVEL_ERROR, "The QP-40 is a USB printer; '%s' cannot reach it.",
                 deviceUri != nullptr ? deviceUri : "");
        return false;
    }

    data->status_cb = StatusCallback;
    data->rstartjob_cb = StartJob;
    data->rstartpage_cb = StartPage;
    data->rwriteline_cb = WriteLine;
    data->rendpage_cb = EndPage;
    data->rendjob_cb = EndJob;

    Copy(data->make_and_model, "MORVANE SYSTEMS QP-40");
    data->ppm = 7;
    data->ppm_color = 7;
    data->kind = PAPPL_KIND_PHOTO;
    data->has_supplies = true;
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_PHOTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    // JPEG, PNG and HEIF go to our photo filter, never to PAPPL's readers
    // (PhotoJob.h).
    data->format = kPhotoFormat;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->orient_default = IPP_ORIENT_PORTRAIT;
    // The QP-40 has no lamp or sound of its own: a request to identify it
    // shows on the application's status page and log.
    data->identify_cb = Identify;
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    for (int i = 0; i < 3; ++i) {
        data->icons[i].data = PrinterIcon(i).data;
        data->icons[i].datalen = PrinterIcon(i).size;
    }

    data->num_resolution = 0;
    for (const auto& [x, y] : kResolutions) {
        data->x_resolution[data->num_resolution] = x;
        data->y_resolution[data->num_resolution] = y;
        ++data->num_resolution;
    }
    data->x_default = kDefaultResolution.first;
    data->y_default = kDefaultResolution.second;

    // Every size borderless and with the white border the filter leaves
    // (photo-border). PAPPL 1.3.1 has one pair of margins for all sizes: the
    // default's here, each size's own where the printer states them
    // (MediaMargins.cpp). The defaults stay borderless, and CUPS, which
    // names its default after the default's size alone, takes the bordered
    // twin, whose margins match its page.
    data->borderless = true;
    data->left_right = DefaultMedium().borderLeftRight;
    data->bottom_top = DefaultMedium().borderTopBottom;

    static const std::vector<std::string> mediaNames = MediaNames();
    data->num_media = 0;
    for (const std::string& name : mediaNames) data->media[data->num_media++] = name.c_str();
    data->media_default = MediaCol(DefaultMedium());
    data->media_ready[0] = data->media_default;
    data->num_source = 1;
    data->source[0] = kSource;
    data->num_type = 1;
    data->type[0] = kMediaType;

    data->num_vendor = 0;
    for (const VendorOption& o : VendorOptions()) data->vendor[data->num_vendor++] = o.ipp;
    *attrs = ippNew();
    AddVendorAttributes(*attrs);
    AddConformanceAttributes(*attrs);
    return true;
}

// The filter's settings for the job. The resolution is the first page's
// (a client's PWG or Apple raster page has its own, whatever
// printer-resolution says), where the filter takes it.
JobSettings JobSettingsOf(pappl_job_t* job, const pappl_pr_options_t& options) {
    JobSettings settings;
    settings.medium = MediumFor(options.media.size_name, options.media.size_width,
                                options.media.size_length);
    settings.xdpi = options.printer_resolution[0];
    settings.ydpi = options.printer_resolution[1];
    const auto page = FilterResolution(options.header);
    for (const auto& [x, y] : kResolutions) {
        if (static_cast<int>(page.first) != x || static_cast<int>(page.second) != y) continue;
        settings.xdpi = x;
        settings.ydpi = y;
    }
    settings.draft = options.print_quality == IPP_QUALITY_DRAFT;
    AddVendorSettings(job, options, &settings);
    return settings;
}

bool BeginPrinterJob(pappl_job_t* job, pappl_device_t* device, std::string* jobInfo) {
    access::Printer* p = PrinterOf(device);
    if (p == nullptr) return false;
    MarkInJob(device, true);
    if (PrepareJob(job, device, *p, jobInfo)) return true;
    MarkInJob(device, false);
    return false;
}

// After the stream, the printer is between frames and tells its state again;
// the job's message says how it ended.
bool EndPrinterJob(pappl_job_t* job, pappl_device_t* device, bool ok) {
    const bool canceled = papplJobIsCanceled(job);
    if (!ok && !canceled)
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The print data did not reach the printer.");
    papplJobSetMessage(job, "%s", canceled ? "Canceled." : ok ? "Printed." : "The print data did not reach the printer.");
    if (access::Printer* p = PrinterOf(device)) ShowPrinterState(papplJobGetPrinter(job), Query(*p));
    MarkInJob(device, false);
    return ok || canceled;
}

// Every attribute name of the QP-40's own settings, and the printer's serial
// number, which libcups does not count among "all".
const std::vector<std::string>& VendorAttributeNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n{"printer-serial-number"};
        for (const VendorOption& o : VendorOptions())
            for (const char* suffix : {"-default", "-supported"}) n.push_back(o.ipp + std::string(suffix));
        return n;
    }();
    return names;
}

const char* AutoAddCallback(const char*, const char* deviceUri, const char*, void*) {
    return deviceUri != nullptr && access::SerialFromUri(deviceUri) ? kDriverName : nullptr;
}

}  // namespace qp40::app

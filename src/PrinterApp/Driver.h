// The QP-40 driver of the printer application: the printer's IPP
// attributes from the model tables (Model.h), its status and supplies from
// the printer's answers, and jobs through the filter's page pipeline
// (RasterJob.h).
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "Model.h"

namespace qp40::app {

inline constexpr const char* kDriverName = "morvane_qp40";
inline constexpr const char* kDriverDescription = "Morvane QP-40";

// The driver list of the application.
extern pappl_pr_driver_t gDrivers[1];

// PAPPL's driver callback: fills driver_data and the vendor attributes.
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* context);

// PAPPL's auto-add callback: our driver for a QP-40 of our scheme.
const char* AutoAddCallback(const char* deviceInfo, const char* deviceUri, const char* deviceId,
                            void* context);

// The filter's settings for a job: medium, resolution, quality and the
// QP-40's own settings (the job's, else the printer's defaults).
JobSettings JobSettingsOf(pappl_job_t* job, const pappl_pr_options_t& options);

// Before a job writes to the printer: the printer's information in the job
// file's layout, after a wait while the printer needs the user's hand. False
// when the job cannot go on (nothing is sent then).
bool BeginPrinterJob(pappl_job_t* job, pappl_device_t* device, std::string* jobInfo);
// After it: the job's message, the printer's state shown again. ok: every
// byte reached the printer. False when the job failed (not when cancelled).
bool EndPrinterJob(pappl_job_t* job, pappl_device_t* device, bool ok);

// The names of the QP-40's own settings' attributes ("overcoat-finish-default",
// "overcoat-finish-supported", ...) and of the printer's serial number: the
// driver's attributes that "all" must include.
const std::vector<std::string>& VendorAttributeNames();

}  // namespace qp40::app

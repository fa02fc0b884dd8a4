// The QP-40 driver of the printer application: the printer's IPP
// attributes from the model tables (Model.h), its status and supplies from
// the printer's answers, and jobs through the filter's page pipeline
// (RasterJob.h).
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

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

// The names of the QP-40's own settings' attributes ("overcoat-finish-default",
// "overcoat-finish-supported", ...) and of the printer's serial number: the
// driver's attributes that "all" must include.
const std::vector<std::string>& VendorAttributeNames();

}  // namespace qp40::app

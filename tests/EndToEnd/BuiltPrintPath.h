// The rig configuration of the built print path: the filter, backend,
// emulator, PPD and profile this build made, as the build passes them in.
#pragma once

#include "EmulatedRig.h"

namespace qp40::testing {

inline RigConfig BuiltRigConfig() {
    RigConfig config;
    config.filter = QP40_FILTER;
    config.backend = QP40_BACKEND;
    config.emulator = QP40_EMULATOR;
    config.ppd = QP40_PPD_GZ;
#ifdef QP40_ICC_PROFILE
    config.iccProfile = QP40_ICC_PROFILE;
#endif
    return config;
}

}  // namespace qp40::testing

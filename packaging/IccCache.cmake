# The ICC table cache's boot-time unit, installed with the tool it starts
# (the tool itself is built with the filter).
qp40_service_unit(qp40-icc-cache.service QP40_ICC_CACHE_PROGRAM qp40-icc-cache
                  "${QP40_INSTALL_PREFIX}/lib/morvane/qp40/qp40-icc-cache")

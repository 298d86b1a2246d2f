#pragma once

// The core is built with hidden visibility; what the service and plug-ins use is marked here.
#define PELLION_CORE_API __attribute__((visibility("default")))

// Posix device back end (serial, USB printer class, parallel, plain files).
#include "connection/device.hpp"

// Text of a field value as the system reads every field.
#pragma once

#include "platform/ado.h"

// Null gives empty text; numbers are written in decimal.
CString VariantToString(const _variant_t& value);

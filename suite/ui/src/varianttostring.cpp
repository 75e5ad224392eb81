/*
 * Turns a variant into text by delegating to AdoVariantToText unchanged.
 */
#include "ui/varianttostring.h"

CString VariantToString(const _variant_t& value)
{
    return AdoVariantToText(value);
}

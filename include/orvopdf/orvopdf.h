#ifndef ORVOPDF_ORVOPDF_H
#define ORVOPDF_ORVOPDF_H

#include "orvopdf/types.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"

#endif

#ifndef ORVOPDF_ORVOPDF_H
#define ORVOPDF_ORVOPDF_H

#include "orvopdf/types.h"
#include "orvopdf/pp.h"
#include "orvopdf/ul.h"
#include "orvopdf/platform.h"
#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/pbx.h"
#include "orvopdf/page.h"
#include "orvopdf/gstate.h"
#include "orvopdf/font.h"
#include "orvopdf/security.h"
#include "orvopdf/sign.h"

#endif

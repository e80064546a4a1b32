#ifndef ORVOPDF_ORVOPDF_H
#define ORVOPDF_ORVOPDF_H

#include "orvopdf/cos.h"
#include "orvopdf/doc.h"
#include "orvopdf/font.h"
#include "orvopdf/gstate.h"
#include "orvopdf/image.h"
#include "orvopdf/page.h"
#include "orvopdf/pbx.h"
#include "orvopdf/platform.h"
#include "orvopdf/pp.h"
#include "orvopdf/security.h"
#include "orvopdf/sign.h"
#include "orvopdf/types.h"
#include "orvopdf/ul.h"

#endif

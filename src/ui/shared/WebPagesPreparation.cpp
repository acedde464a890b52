#include "ui/shared/WebPagesPreparation.h"

#include "platform/WebPages.h"

void WebPagesPreparation::prepare()
{
    webpages::prepare();
}

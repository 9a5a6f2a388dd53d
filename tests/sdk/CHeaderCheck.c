/* The header must stay usable from C: this file is compiled as C. */
#include "TeamTalkSdk.h"

int sdkHeaderRecordSizeFromC(void)
{
    TTMessage message = {0};
    message.nEvent = TT_EVENT_CON_SUCCESS;
    return (int)sizeof(message) + (int)message.nEvent - TT_EVENT_CON_SUCCESS;
}

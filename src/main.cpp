#include "engine/Logger.h"
#include "platform/Process.h"

int main(int, char**)
{
    g_logger = new Logger();
    silence_logging();
    platform::exit_process(0);
}

// The GL debug-output callback: which driver messages it drops and the two lines it prints.
#include "engine/sequencer/GlDebugOutput.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Calls the callback directly as an API-source message with length -1 and a null user pointer, and
// returns everything it wrote to standard error; a dropped message therefore comes back as an
// empty string.
std::string printed_for(GLenum type, GLuint id, GLenum severity, const char* message)
{
    testing::internal::CaptureStderr();
    gl_debug_message_callback(GL_DEBUG_SOURCE_API, type, id, severity, -1, message, nullptr);
    return testing::internal::GetCapturedStderr();
}

} // namespace

// The rows pin the format: an error type adds "** GL ERROR **", the type is printed in lowercase
// hex, and severities read High, Med, Low or nothing. Id 1282 is dropped only with the error type,
// id 131218 only with the performance type, and every notification is dropped whatever its type or
// id.
TEST(GlDebugOutput, PrintsSeverityPrefixAndTypeOrDropsKnownNoise)
{
    struct Case {
        const char* name;
        GLenum type;
        GLuint id;
        GLenum severity;
        std::string printed;
    };
    const Case cases[] = {
        {"high error", GL_DEBUG_TYPE_ERROR, 1281, GL_DEBUG_SEVERITY_HIGH,
         " -- GL: ** GL ERROR ** type = 0x824c, severity = High, \n message = boom\n"},
        {"medium performance", GL_DEBUG_TYPE_PERFORMANCE, 7, GL_DEBUG_SEVERITY_MEDIUM,
         " -- GL:  type = 0x8250, severity = Med, \n message = boom\n"},
        {"low portability", GL_DEBUG_TYPE_PORTABILITY, 7, GL_DEBUG_SEVERITY_LOW,
         " -- GL:  type = 0x824f, severity = Low, \n message = boom\n"},
        {"unknown severity prints an empty text", GL_DEBUG_TYPE_OTHER, 7, 0x1234,
         " -- GL:  type = 0x8251, severity = , \n message = boom\n"},
        {"error 1282 is dropped", GL_DEBUG_TYPE_ERROR, 1282, GL_DEBUG_SEVERITY_HIGH, ""},
        {"id 1282 of another type is printed", GL_DEBUG_TYPE_OTHER, 1282, GL_DEBUG_SEVERITY_LOW,
         " -- GL:  type = 0x8251, severity = Low, \n message = boom\n"},
        {"performance hint 131218 is dropped", GL_DEBUG_TYPE_PERFORMANCE, 131218, GL_DEBUG_SEVERITY_MEDIUM, ""},
        {"error with id 131218 is printed", GL_DEBUG_TYPE_ERROR, 131218, GL_DEBUG_SEVERITY_HIGH,
         " -- GL: ** GL ERROR ** type = 0x824c, severity = High, \n message = boom\n"},
        {"notifications are dropped", GL_DEBUG_TYPE_ERROR, 5, GL_DEBUG_SEVERITY_NOTIFICATION, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printed_for(c.type, c.id, c.severity, "boom"), c.printed) << c.name;
}

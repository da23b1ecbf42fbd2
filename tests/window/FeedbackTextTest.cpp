// The pure parts of the feedback form: operating system description, service address,
// the report's fields and files, and the saved report.
#include "window/ComputerInfo.h"
#include "window/FeedbackConfig.h"
#include "window/FeedbackPost.h"
#include "window/FeedbackText.h"

#include <gtest/gtest.h>

#include "support/LocaleScope.h"

#include <regex>

using namespace vorn::feedback;

TEST(ComputerInformation, WindowsVersionsAreNamedByTheTable) {
    struct Row {
        unsigned platform, major, minor;
        const char* name;
    };
    const Row rows[] = {
        {kPlatformWindows9x, 4, 0, "Windows 95 "},
        {kPlatformWindows9x, 4, 10, "Windows 98 "},
        {kPlatformWindows9x, 4, 90, "Windows ME "},
        {kPlatformWindows9x, 4, 3, ""},
        {kPlatformWindows9x, 5, 0, "Unknown Win32 "},
        {kPlatformWindowsNT, 3, 51, "Windows NT 3.51 "},
        {kPlatformWindowsNT, 4, 0, "Windows NT 4.0 "},
        {kPlatformWindowsNT, 5, 0, "Windows 2000 "},
        {kPlatformWindowsNT, 5, 1, "Windows XP "},
        {kPlatformWindowsNT, 5, 2, "Windows Server 2003 "},
        {kPlatformWindowsNT, 5, 3, ""},
        {kPlatformWindowsNT, 6, 1, "Windows Vista "},
        {kPlatformWindowsNT, 10, 0, "Unknown WinNT "},
        {kPlatformWin32s, 3, 1, "Unknown Windows Platform "},
        {3, 10, 0, "Unknown Windows Platform "},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(WindowsVersionName(r.platform, r.major, r.minor), r.name)
            << r.platform << " " << r.major << "." << r.minor;
    }
    // 9x keeps the version in the build number's high word.
    EXPECT_EQ(WindowsBuildNumber(kPlatformWindows9x, 0x040A08AEu), 2222u);
    EXPECT_EQ(WindowsBuildNumber(kPlatformWindowsNT, 2600u), 2600u);
    EXPECT_EQ(FormatComputerInformation(WindowsVersionName(kPlatformWindowsNT, 5, 1), "Service Pack 2", 5, 1, 2600),
              "Windows XP Service Pack 2 (Version 5.1 build 2600)");
}

TEST(ComputerInformation, KernelReleaseGivesTheVersionNumbers) {
    const KernelRelease debian = ParseKernelRelease("6.1.0-18-amd64");
    EXPECT_EQ(debian.major, 6u);
    EXPECT_EQ(debian.minor, 1u);
    EXPECT_EQ(debian.patch, 0u);
    const KernelRelease wsl = ParseKernelRelease("5.15.153.1-microsoft-standard-WSL2");
    EXPECT_EQ(wsl.major, 5u);
    EXPECT_EQ(wsl.minor, 15u);
    EXPECT_EQ(wsl.patch, 153u);
    const KernelRelease shortOne = ParseKernelRelease("4.9");
    EXPECT_EQ(shortOne.major, 4u);
    EXPECT_EQ(shortOne.minor, 9u);
    EXPECT_EQ(shortOne.patch, 0u);
    const KernelRelease junk = ParseKernelRelease("unknown");
    EXPECT_EQ(junk.major, 0u);
    EXPECT_EQ(junk.minor, 0u);

    // The running system in the same shape.
    const std::string running = ComputerInformation();
    EXPECT_TRUE(std::regex_search(running, std::regex("\\S \\(Version \\d+\\.\\d+ build \\d+\\)$"))) << running;

    EXPECT_EQ(PrettyName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"),
              "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(PrettyName("PRETTY_NAME=Alpine\n"), "Alpine");
    EXPECT_EQ(PrettyName("NAME=x\n"), "");
}

TEST(ServiceAddress, BareHostMeansHttpsAndOnlyWebSchemesAreUsed) {
    struct Row {
        const char* configured;
        const char* url;  // nullptr: refused
        int port;
    };
    const Row rows[] = {
        {"feedback.vornell.example", "https://feedback.vornell.example", 443},
        {"", "https://feedback.vornell.example", 443},
        {" http://127.0.0.1:8080 ", "http://127.0.0.1:8080", 8080},
        {"HTTP://Feedback.Vornell.Example/some/page", "http://feedback.vornell.example", 80},
        {"https://[::1]:8443", "https://[::1]:8443", 8443},
        {"ftp://files.vornell.example", nullptr, 0},
        {"http://", nullptr, 0},
        {"http://:80", nullptr, 0},
        {"http://user:secret@host.example", nullptr, 0},
        {"http://host.example:0", nullptr, 0},
        {"http://host.example:65536", nullptr, 0},
        {"http://host.example:80x", nullptr, 0},
        {"http://host example", nullptr, 0},
        {"http://host.example/a b", nullptr, 0},
        {"http://host.example\r\nX-Evil: 1", nullptr, 0},
    };
    for (const Row& r : rows) {
        const auto address = ServiceBaseUrl(r.configured);
        if (!r.url) {
            EXPECT_FALSE(address) << r.configured;
            continue;
        }
        ASSERT_TRUE(address) << r.configured;
        EXPECT_EQ(address->Url(), r.url);
        EXPECT_EQ(address->port, r.port) << r.configured;
    }
    EXPECT_EQ(ServiceBaseUrl("http://127.0.0.1:8080")->Url(kScriptPath), "http://127.0.0.1:8080/php-bin/app_feedback.php");
}

TEST(MultipartHeaders, FileNameCannotBreakOutOfItsParameter) {
    EXPECT_EQ(DispositionParameter("Vornell Firmware Updater.errors.txt"), "Vornell Firmware Updater.errors.txt");
    EXPECT_EQ(DispositionParameter("a\"b\r\nContent-Type: x"), "a%22b%0D%0AContent-Type: x");
    EXPECT_EQ(DispositionParameter("\u00fcber.txt"), "\xc3\xbc" "ber.txt");
}

namespace {

FeedbackReport SampleReport() {
    FeedbackReport r;
    r.launch = {"Vornell Firmware Updater", "3.2.0", "Reg Name", "Reg Co", "support@vornell.example",
                "/logs/updater.log", "", "/logs/extra.ini", "/home/tech"};
    r.entries = {"Ada Field", "ada@field.example", "+1 555 0100", "", kRespondViaEmail};
    r.company = "Field Co";
    r.feedbackTypeName = FeedbackTypeFor(2).name;
    r.description = "line one\r\nline two\n\u00e9";
    r.installationPath = "C:\\Program Files\\Vornell\\vornbsl.exe";
    r.computerInformation = "Windows NT 10.0 (Version 10.0 build 19045)";
    return r;
}

}  // namespace

TEST(FeedbackReport, FieldsInTheServicesOrderWithOneKindOfLineBreak) {
    FeedbackReport r = SampleReport();
    const auto fields = ReportFields(r);
    ASSERT_EQ(fields.size(), 13u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"EmailTo", "support@vornell.example"}));
    EXPECT_EQ(fields[1].second, "Vornell Firmware Updater Bug Report");
    EXPECT_EQ(fields[6].second, "Email");
    EXPECT_EQ(fields[9].second, "Vornell Firmware Updater version 3.2.0");
    EXPECT_EQ(fields[10].second, r.installationPath);
    EXPECT_EQ(fields[12], (std::pair<std::string, std::string>{"Feedback", "line one\nline two\n\u00e9"}));
    r.entries.emailTo = "rep@dealer.example";
    r.entries.respondVia = 99;
    EXPECT_EQ(ReportFields(r)[0].second, "rep@dealer.example");
    EXPECT_EQ(ReportFields(r)[6].second, "Unknown RespondVia");
}

TEST(FeedbackReport, FilesGoInOrderTheLogAsItsTailTypedByExtension) {
    const auto attachments = ReportAttachments(SampleReport().launch, "C:\\Users\\ada\\bench photo.JPG");
    ASSERT_EQ(attachments.size(), 3u);  // the empty second attachment is no file
    EXPECT_EQ(attachments[0].tailBytes, static_cast<size_t>(kLogKeepBytes));
    EXPECT_FALSE(attachments[1].usersOwn);
    EXPECT_TRUE(attachments[2].usersOwn);

    std::string log;
    for (int i = 0; log.size() < static_cast<size_t>(kLogKeepBytes) + 100; ++i) log += "line " + std::to_string(i) + "\n";
    const ReportFile tail = AttachedFile(attachments[0], log);
    EXPECT_EQ(tail.name, "updater.log");
    EXPECT_EQ(tail.mimeType, "text/plain");
    EXPECT_LE(tail.bytes.size(), static_cast<size_t>(kLogKeepBytes));
    EXPECT_EQ(tail.bytes.substr(0, 5), "line ");
    const ReportFile photo = AttachedFile(attachments[2], "\xff\xd8");
    EXPECT_EQ(photo.name, "bench photo.JPG");
    EXPECT_EQ(photo.mimeType, "image/jpeg");
    EXPECT_EQ(photo.bytes, "\xff\xd8");
    EXPECT_EQ(MimeTypeOf("settings"), "");
    EXPECT_EQ(MimeTypeOf(".profile"), "");
    EXPECT_EQ(MimeTypeOf("firmware.hex"), "");
}

TEST(FeedbackReport, SavedMailCarriesFieldsAndFilesWithHeadersOnOneLine) {
    FeedbackReport r = SampleReport();
    r.launch.productName = "Vornell \u00dcpdater\r\nBcc: x@y";
    const std::string mail = ReportMail(r, {{"a.txt", "text/plain", "hello"}, {"b.bin", "", std::string(100, '\0')}});
    EXPECT_EQ(mail.substr(0, 28), "To: support@vornell.example\r");
    EXPECT_NE(mail.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_EQ(mail.substr(0, mail.find("\r\n\r\n")).find("\nBcc:"), std::string::npos);
    EXPECT_NE(mail.find("Feedback: line one\r\nline two\r\n\u00e9\r\n"), std::string::npos);
    EXPECT_NE(mail.find("filename=\"a.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Content-Type: application/octet-stream; name=\"b.bin\""), std::string::npos);
    // 100 zero bytes are 136 base64 digits: one full line of 76, then 60.
    EXPECT_NE(mail.find("\r\n" + std::string(76, 'A') + "\r\n" + std::string(56, 'A') + "AA==\r\n"), std::string::npos);
    EXPECT_EQ(mail.substr(mail.size() - 20), "--vornbsl-report--\r\n");
}

TEST(FeedbackTexts, NumbersWithoutTheLocalesComma) {
    vorn::test::LocaleScope comma(vorn::test::kCommaLocale);
    ASSERT_TRUE(comma.Active());
    EXPECT_NE(FileTooBigText("big.zip", 9646899).find("(this file is 9.2 MB)"), std::string::npos);
    EXPECT_NE(FileTooBigText("big.zip", 8388609).find("(this file is 8.0 MB)"), std::string::npos);
    EXPECT_EQ(NoAnswerText("feedback.vornell.example", 20000), "No answer from feedback.vornell.example within 20 seconds.");
}

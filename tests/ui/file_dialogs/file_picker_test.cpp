/*
 * Checks how a file picker turns a call into a dialog request and the dialog's answer into a file,
 * a written copy, nothing or an error. A fake picker takes the place of the dialogs: a test sets
 * the answer before the call, then examines the result and the recorded request. Bad arguments
 * must fail before a request is recorded. The last tests call the atomic writer directly and check
 * that a failed write leaves the folder as it was.
 */
#include "ui/file_dialogs/file_picker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "core/errors.h"
#include "services/await_future.h"
#include "support/fake_file_picker.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace fenmor {
namespace {

using testing::await;
using testing::failureOf;

// The open is checked with EXPECT because ASSERT cannot be used in a function that returns a
// value. A file that cannot be opened is reported as a failure and reads as empty.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Replaces what the file held. The bytes are on disk when this returns, because the QFile closes
// as it goes out of scope.
void writeRaw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(FilePickerTest, FilterSpecificationsOfEveryType) {
    using F = FileTypeFilter;
    // Shared by the media and video cases, which must offer the same video filter. The label
    // separates its patterns with commas, the pattern string with semicolons.
    const F videos{QStringLiteral("Videos (*.avi,*.flv,*.mkv,*.mov,*.mp4,*.mpeg,*.webm,*.wmv)"),
                   QStringLiteral("*.avi;*.flv;*.mkv;*.mov;*.mp4;*.mpeg;*.webm;*.wmv")};
    struct Case {
        FileType type;
        QStringList extensions;
        QList<F> filters;
    };
    // Custom extensions keep the order they were given in: zip, enc, json becomes
    // *.zip;*.enc;*.json. The image list has *.webp, while the image part of media does not.
    const Case cases[] = {
        {FileType::any, {}, {F{QStringLiteral("All Files (*.*)"), QStringLiteral("*.*")}}},
        {FileType::media,
         {},
         {videos, F{QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png)"),
                    QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png")}}},
        {FileType::image,
         {},
         {F{QStringLiteral("Images (*.bmp,*.gif,*.jpeg,*.jpg,*.png,*.webp)"),
            QStringLiteral("*.bmp;*.gif;*.jpeg;*.jpg;*.png;*.webp")}}},
        {FileType::video, {}, {videos}},
        {FileType::audio,
         {},
         {F{QStringLiteral("Audio (*.aac,*.midi,*.mp3,*.ogg,*.wav,*.m4a)"),
            QStringLiteral("*.aac;*.midi;*.mp3;*.ogg;*.wav;*.m4a")}}},
        {FileType::custom,
         {QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")},
         {F{QStringLiteral("Files (*.zip,*.enc,*.json)"), QStringLiteral("*.zip;*.enc;*.json")}}},
        {FileType::custom, {QStringLiteral("csv")}, {F{QStringLiteral("Files (*.csv)"), QStringLiteral("*.csv")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilePicker::fileTypeFilterSpecs(c.type, c.extensions), c.filters) << static_cast<int>(c.type);
    }
}

TEST(FilePickerTest, CustomTypeWithoutExtensionsFailsBeforeAnyDialog) {
    FakeFilePicker picker;
    EXPECT_EQ(failureOf(picker.pickFile(FileType::custom)),
              "Invalid argument(s): If type is set to FileType.custom, allowedExtensions cannot be null or empty.");
    // No recorded request means the arguments were refused before a dialog was asked for.
    EXPECT_TRUE(picker.requests().isEmpty());
}

TEST(FilePickerTest, PickFileAsksWithTheFiltersAndAnswersTheFirstFile) {
    FakeFilePicker picker;
    // No answer has been set yet, which the fake treats as a cancelled dialog.
    EXPECT_EQ(await(picker.pickFile()), std::nullopt) << "cancelled";

    // Two paths are answered but one file is returned, so the second must be dropped.
    picker.answerOpen(QStringList{QStringLiteral("/home/u/Backups/FenmorBackup-1.zip"), QStringLiteral("/tmp/other")});
    const auto file = await(
        picker.pickFile(FileType::custom, {QStringLiteral("zip"), QStringLiteral("enc"), QStringLiteral("json")}));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->name, "FenmorBackup-1.zip");
    EXPECT_EQ(file->path(), QStringLiteral("/home/u/Backups/FenmorBackup-1.zip"));
    EXPECT_EQ(file->uri, QUrl(QStringLiteral("file:///home/u/Backups/FenmorBackup-1.zip")));

    const FileDialogRequest& request = picker.requests().last();
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::open);
    EXPECT_EQ(request.filters.size(), 1);
    EXPECT_EQ(request.filters.first().name, "Files (*.zip,*.enc,*.json)");
    // Opening a file has no name to suggest and nothing to overwrite, so both fields stay unset,
    // unlike in a save request.
    EXPECT_FALSE(request.suggestedName.has_value());
    EXPECT_FALSE(request.confirmOverwrite);

    picker.answerOpen(QStringList{});
    EXPECT_EQ(await(picker.pickFile()), std::nullopt) << "an empty selection is nothing";
    // A selection holding one empty path is not the same as an empty selection: it is an error,
    // not a cancel.
    picker.answerOpen(QStringList{QString()});
    EXPECT_EQ(failureOf(picker.pickFile()), "Invalid argument(s): path cannot be empty when creating PlatformFile");

    // Only a file URL has a local path, so an https one gives none.
    const PlatformFile remote{QStringLiteral("x.txt"), QUrl(QStringLiteral("https://example.invalid/x.txt"))};
    EXPECT_EQ(remote.path(), std::nullopt);
}

TEST(FilePickerTest, ReservedCharactersInTheSuggestedNameAreRefusedBeforeTheDialog) {
    FakeFilePicker picker;
    // With an answer ready, a name that slipped past the check would lead to a written file, which
    // the test looks for at the end.
    picker.answerSave(QStringLiteral("/tmp/never-written"));
    for (const QString& name :
         {QStringLiteral("a:b.json"), QStringLiteral("a/b.json"), QStringLiteral("a\\b"), QStringLiteral("<a>"),
          QStringLiteral("a|b"), QStringLiteral("a?"), QStringLiteral("*.json"), QStringLiteral("say \"x\"")}) {
        const std::string failure = failureOf(picker.saveFile("bytes", name));
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the text. The rest of the message is left open.
        EXPECT_EQ(
            failure.rfind("Invalid argument(s): Reserved characters may not be used in file names. See: https://", 0),
            0u)
            << name.toStdString() << ": " << failure;
    }
    EXPECT_TRUE(picker.requests().isEmpty());
    EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never-written")));
    EXPECT_NO_THROW(FilePicker::validateFileName(QStringLiteral("Fenmor-events-1709287200123.json")));
    // Arabic letters and digits are allowed: the check refuses reserved characters, not everything
    // outside ASCII.
    EXPECT_NO_THROW(FilePicker::validateFileName(QStringLiteral("\u0625\u064a\u0635\u0627\u0644 \u0661.pdf")));
}

TEST(FilePickerTest, DefaultExtensionComesFromTheAllowedListOrTheSuggestedName) {
    struct Case {
        QStringList allowed;
        std::optional<QString> name;
        std::optional<QString> extension;
    };
    // The extension is what follows the last dot, so receipt.final.pdf gives pdf and receipt.
    // gives none. In dir.d/receipt the dot belongs to the folder, so it does not count. An allowed
    // list comes before the name: a.json with zip and enc gives zip.
    const Case cases[] = {
        {{}, QStringLiteral("Fenmor-events-1709287200123.json"), QStringLiteral("json")},
        {{}, QStringLiteral("receipt.final.pdf"), QStringLiteral("pdf")},
        {{}, QStringLiteral("receipt."), std::nullopt},
        {{}, QStringLiteral("receipt"), std::nullopt},
        {{}, QStringLiteral("receipt..json"), QStringLiteral("json")},
        {{}, QStringLiteral("dir.d/receipt"), std::nullopt},
        {{}, std::nullopt, std::nullopt},
        {{QStringLiteral("zip"), QStringLiteral("enc")}, QStringLiteral("a.json"), QStringLiteral("zip")},
    };
    for (const Case& c : cases) {
        FileDialogRequest request;
        request.allowedExtensions = c.allowed;
        request.suggestedName = c.name;
        EXPECT_EQ(FilePicker::resolveDefaultExtension(request), c.extension) << c.name.value_or("none").toStdString();
    }
}

TEST(FilePickerTest, SaveFileWritesTheChosenPathOrNothingWhenCancelled) {
    testing::TempFolder folder;
    FakeFilePicker picker;
    const QString target = folder.file(QStringLiteral("events.json"));

    // The cancelled save still leaves its request behind, and the checks below read it.
    EXPECT_EQ(await(picker.saveFile("[]", QStringLiteral("Fenmor-events-1.json"))), std::nullopt);
    EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "a cancelled save writes nothing";

    const FileDialogRequest& request = picker.requests().last();
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::save);
    EXPECT_EQ(request.type, FileType::any);
    EXPECT_EQ(request.suggestedName, QStringLiteral("Fenmor-events-1.json"));
    // No extensions were allowed explicitly, so this one is taken from the suggested name.
    EXPECT_EQ(request.defaultExtension, QStringLiteral("json"));
    EXPECT_TRUE(request.confirmOverwrite);
    EXPECT_EQ(request.filters, FilePicker::fileTypeFilterSpecs(FileType::any, {}));

    picker.answerSave(target);
    // The old content is longer than the new four bytes, so a write that failed to shorten the
    // file would leave a tail that the read below would show.
    writeRaw(target, "old content that is longer");
    EXPECT_EQ(await(picker.saveFile("[{}]", QStringLiteral("Fenmor-events-1.json"))), QUrl::fromLocalFile(target));
    EXPECT_EQ(readAll(target), "[{}]");

    // The folder in this path is never created, so the write has to fail, and the failure must
    // reach the caller instead of looking like a cancel.
    picker.answerSave(folder.file(QStringLiteral("missing-folder/x.json")));
    EXPECT_EQ(failureOf(picker.saveFile("x", QStringLiteral("x.json"))),
              "Bad state: The chosen file could not be written");
}

// The size limit makes the write fail part-way, as a full disk would.
TEST(AtomicFileWriterTest, AWriteThatFailsPartWayKeepsTheOldFile) {
    testing::TempFolder folder;
    const QString target = folder.file(QStringLiteral("copy.bin"));
    writeRaw(target, "the old, complete file");

    bool failed = false;
    {
        // The limit lasts until the end of this block. The 65536 bytes written below are 16 times
        // the 4096 allowed, so the write cannot complete.
        const testing::FileSizeLimit limit(4096);
        try {
            writeFileAtomically(target, QByteArray(64 * 1024, 'n'));
        } catch (const StateError&) {
            failed = true;
        }
    }

    EXPECT_TRUE(failed);
    EXPECT_EQ(readAll(target), "the old, complete file");
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be found.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("copy.bin")})
        << "no temporary file is left behind";
}

TEST(AtomicFileWriterTest, ATargetThatIsAFolderIsLeftAlone) {
    testing::TempFolder folder;
    const QString target = folder.file(QStringLiteral("taken"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken")));
    // A folder cannot be replaced by a file, so the writer must throw, keep the folder and leave
    // no file of its own beside it.
    EXPECT_THROW(writeFileAtomically(target, "bytes"), StateError);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("taken")});
}

}  // namespace
}  // namespace fenmor

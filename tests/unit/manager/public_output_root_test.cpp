// The default output root chosen for this run: a folder that cannot be made or written is refused
// with the program's error, in the current language, naming the folder.
#include "engine/download_manager.h"
#include "i18n/language_store.h"
#include "test_fixtures.h"
#include "text/os_error.h"

namespace bkf {
namespace {

namespace fs = std::filesystem;
using test::write_file;

class PublicOutputRootTest : public test::SandboxTest {
protected:
    PublicOutputRootTest()
    {
        write_file(data / "config" / "server.json",
                   R"({"default": "es", "languages": {"es": {}, "en": {}}})");
        auto store = std::make_shared<LanguageStore>(data / "config" / "server.json");
        manager = std::make_unique<DownloadManager>(store, sandbox / "runtime", sandbox / "out", data);
    }
    fs::path data = sandbox / "data";
    std::unique_ptr<DownloadManager> manager;
};

TEST_F(PublicOutputRootTest, AFolderThatCannotBeMadeIsRefusedWithTheSentenceAndThePath)
{
    // Tests run as root, so a file stands where a folder would have to be.
    write_file(sandbox / "a-file", "x");
    const fs::path kept = manager->get_public_output_root();
    for (const fs::path& chosen : {sandbox / "a-file" / "below", sandbox / "a-file"}) {
        try {
            manager->set_public_output_root(chosen);
            ADD_FAILURE() << chosen << " was taken";
        } catch (const OsError& error) {
            EXPECT_EQ(std::string(error.what()), "No se puede escribir en la carpeta de salida: " +
                                                     fs::weakly_canonical(chosen).string());
        } catch (const std::exception& error) {
            ADD_FAILURE() << chosen << " came as another error: " << error.what();
        }
        EXPECT_EQ(manager->get_public_output_root(), kept);
    }
}

}  // namespace
}  // namespace bkf

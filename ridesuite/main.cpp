// ridesuite: the menu's way into the suite. It makes the user's working
// folder on first use from the installed data (region map, club.ini, an
// empty tracks/), gives it a route database and a catalogue that are valid
// but empty, and then becomes the viewer (or, with --update, the updater)
// in that folder. The programs themselves keep working in whatever folder
// they are started in; only this launcher chooses one.
//
// The installed data is found beside the program: <prefix>/bin/ridesuite
// reads <prefix>/share/ridesuite/.
#include "ridesuite/work_folder.h"

#include "common/program_info.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr char kHelp[] =
    "Usage: ridesuite [--folder DIR] [--update] [VIEWER_OPTION...]\n"
    "       ridesuite --help | --version\n"
    "\n"
    "Starts the ride map viewer (ridemap) in the user's working folder,\n"
    "$XDG_DATA_HOME/ridesuite (by default ~/.local/share/ridesuite), or in DIR.\n"
    "On first use the folder is made from the installed share/ridesuite/: the\n"
    "region map klgreg.bmp with its vectors klgreg.gpkg, club.ini and an empty\n"
    "tracks/; an empty route database (trackbase on the empty tracks/) and an\n"
    "empty catalogue vplist.txt are written, so the first start shows the map\n"
    "with the banner that asks for an update (the button at the bottom right).\n"
    "Files that are already there are left as they are.\n"
    "\n"
    "  --folder DIR  work in DIR instead (a second club, tests)\n"
    "  --update      start the updater (rideupdate) there instead of the viewer\n"
    "Any other arguments are passed to the viewer, for example its\n"
    "--render-startup FILE to draw the window into a PNG file without a display.\n"
    "\n"
    "Exit status: that of the viewer or updater; 1 when the folder cannot be\n"
    "prepared or the program cannot be started.\n";

fs::path OwnFolder()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        throw std::runtime_error("cannot find the program's own folder: " + error.message());
    return self.parent_path();
}

// Runs trackbase in folder with its track list kept off the console; its
// error messages still reach standard error.
void CompileEmptyDatabase(const fs::path& programs, const fs::path& folder)
{
    const std::string trackbase = (programs / "trackbase").string();
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error(std::string("cannot start trackbase: ") + std::strerror(errno));
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            ::dup2(null, STDOUT_FILENO);
        ::execl(trackbase.c_str(), "trackbase", static_cast<char*>(nullptr));
        std::fprintf(stderr, "ridesuite: cannot start %s: %s\n", trackbase.c_str(), std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error(std::string("waiting for trackbase: ") + std::strerror(errno));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("trackbase could not write the route database in " + folder.string());
}

}  // namespace

int main(int argc, char** argv)
{
    if (AnswerInfoOption(argc, argv, "ridesuite", kHelp, std::cout))
        return 0;

    fs::path folder;
    bool update = false;
    std::vector<std::string> passed;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--folder") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::cerr << "ridesuite: --folder needs a folder name\n";
                return 2;
            }
            folder = argv[++i];
        } else if (argument == "--update") {
            update = true;
        } else {
            passed.push_back(argument);
        }
    }

    fs::path programs;
    try {
        programs = OwnFolder();
        if (folder.empty())
            folder = DefaultWorkFolder();
        folder = fs::absolute(folder);
        LayOutWorkFolder(folder, programs.parent_path() / "share" / "ridesuite");
        if (!fs::exists(fs::symlink_status(folder / "ridemap.dat")))
            CompileEmptyDatabase(programs, folder);
        WriteEmptyCatalogue(folder);
    } catch (const std::exception& e) {
        std::cerr << "ridesuite: " << e.what() << "\n";
        return 1;
    }

    if (::chdir(folder.c_str()) != 0) {
        std::cerr << "ridesuite: " << folder.string() << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const std::string program = (programs / (update ? "rideupdate" : "ridemap")).string();
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>(program.c_str()));
    for (std::string& argument : passed)
        arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    ::execv(program.c_str(), arguments.data());
    std::cerr << "ridesuite: cannot start " << program << ": " << std::strerror(errno) << "\n";
    return 1;
}

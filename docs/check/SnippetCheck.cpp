// Keeps the guide and its samples in step. Every C++, C, Java, Python, Go and
// properties code block of the guide (docs/*.md) must be the exact text of a
// sample file under docs/samples or examples/go, or of a marked region of one;
// every marked region must be shown; every sample file must be named in the
// guide (those of examples/go as ../examples/go/NAME.go). Marked
// regions of docs/CMakeLists.txt must be shown as CMake code blocks (other
// CMake blocks, such as those for an installed package, are not checked).
//
// A region runs from a line "// [snippet:NAME]" (or "# [snippet:NAME]") to the
// line "// [end:NAME]"; regions may nest, marker lines belong to no text, and
// a region's text loses the indentation its lines share.
//
// Run as: SnippetCheck DOCS_DIRECTORY

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

int errors = 0;

void fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    ++errors;
}

std::vector<std::string> readLines(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos ? "" : line.substr(first);
}

// The NAME of a marker line "<comment> [<kind>:NAME]", or "" for other lines.
std::string markerName(const std::string& line, const std::string& kind) {
    const std::string text = trimmed(line);
    for (const char* comment : {"// [", "# ["}) {
        const std::string prefix = comment + kind + ":";
        if (text.compare(0, prefix.size(), prefix) == 0 && text.back() == ']') {
            return text.substr(prefix.size(), text.size() - prefix.size() - 1);
        }
    }
    return "";
}

// The lines joined, without the indentation every non-blank line has (spaces,
// or the tabs of a Go file) and without blank lines at the end (gofmt puts
// one between a function and a marker line after it).
std::string dedented(std::vector<std::string> lines) {
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos) {
        lines.pop_back();
    }
    size_t indent = std::string::npos;
    for (const std::string& line : lines) {
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos) {
            indent = std::min(indent, first);
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty() || &line != &lines.front()) {
            text += '\n';
        }
        text += line.size() > indent ? line.substr(indent) : "";
    }
    return text;
}

struct Text {
    std::string origin;  // "samples/X.cpp" or "samples/X.cpp [name]"
    std::string text;
    bool shown = false;
};

// The whole text of a sample file and the texts of its regions.
void readSample(const fs::path& path, const std::string& name, std::vector<Text>& texts) {
    std::vector<std::string> whole;
    std::map<std::string, std::vector<std::string>> open;
    std::vector<std::string> order;
    std::set<std::string> seen;
    int number = 0;
    for (const std::string& line : readLines(path)) {
        ++number;
        const std::string start = markerName(line, "snippet");
        const std::string end = markerName(line, "end");
        if (!start.empty()) {
            if (!seen.insert(start).second) {
                fail(name + ":" + std::to_string(number) + ": region " + start + " starts twice");
            }
            open[start];
            order.push_back(start);
        } else if (!end.empty()) {
            auto region = open.find(end);
            if (region == open.end()) {
                fail(name + ":" + std::to_string(number) + ": region " + end + " ends unopened");
                continue;
            }
            texts.push_back({name + " [" + end + "]", dedented(region->second)});
            open.erase(region);
        } else {
            whole.push_back(line);
            for (auto& region : open) {
                region.second.push_back(line);
            }
        }
    }
    for (const auto& region : open) {
        fail(name + ": region " + region.first + " is not ended");
    }
    // The whole file counts as shown when only its regions are.
    texts.push_back({name, dedented(whole), !order.empty()});
}

struct Block {
    std::string where;
    std::string text;
    bool fromSample;  // must be the text of a sample or of a region
};

// The code blocks of one Markdown file whose language is checked.
void readBlocks(const fs::path& path, const std::string& name, std::vector<Block>& blocks,
                std::string& prose) {
    const std::vector<std::string> lines = readLines(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        prose += lines[i] + '\n';
        if (lines[i].compare(0, 3, "```") != 0) {
            continue;
        }
        const std::string language = lines[i].substr(3);
        const size_t start = i + 1;
        size_t end = start;
        while (end < lines.size() && lines[end] != "```") {
            ++end;
        }
        if (end == lines.size()) {
            fail(name + ":" + std::to_string(i + 1) + ": code block is not closed");
            return;
        }
        const bool fromSample = language == "cpp" || language == "c++" || language == "c" ||
                                language == "java" || language == "properties" ||
                                language == "python" || language == "go";
        if (fromSample || language == "cmake") {
            std::string text;
            for (size_t j = start; j < end; ++j) {
                text += (j > start ? "\n" : "") + lines[j];
            }
            blocks.push_back({name + ":" + std::to_string(i + 1), text, fromSample});
        }
        for (size_t j = start; j <= end; ++j) {
            prose += lines[j] + '\n';
        }
        i = end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DOCS_DIRECTORY\n", argv[0]);
        return 2;
    }
    const fs::path docs = argv[1];

    std::vector<Text> texts;
    std::vector<std::string> sampleNames;
    for (const auto& entry : fs::recursive_directory_iterator(docs / "samples")) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() &&
            (extension == ".cpp" || extension == ".c" || extension == ".java" ||
             extension == ".properties" || extension == ".py")) {
            const std::string name = fs::relative(entry.path(), docs).generic_string();
            sampleNames.push_back(name);
            readSample(entry.path(), name, texts);
        }
    }

    // The Go sample lives with its module, outside the guide's folder.
    for (const auto& entry : fs::directory_iterator(docs / ".." / "examples" / "go")) {
        if (entry.is_regular_file() && entry.path().extension() == ".go") {
            const std::string name = "../examples/go/" + entry.path().filename().string();
            sampleNames.push_back(name);
            readSample(entry.path(), name, texts);
        }
    }

    // Only the regions of the build file: the file as a whole is no sample.
    readSample(docs / "CMakeLists.txt", "CMakeLists.txt", texts);
    texts.back().shown = true;

    std::vector<Block> blocks;
    std::string prose;
    for (const auto& entry : fs::directory_iterator(docs)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            readBlocks(entry.path(), entry.path().filename().string(), blocks, prose);
        }
    }

    for (const Block& block : blocks) {
        bool found = false;
        for (Text& text : texts) {
            if (text.text == block.text) {
                text.shown = found = true;
            }
        }
        if (!found && block.fromSample) {
            fail(block.where + ": code block is no sample file and no region of one");
        }
    }
    for (const Text& text : texts) {
        if (!text.shown) {
            fail(text.origin + ": shown in no code block of the guide");
        }
    }
    for (const std::string& name : sampleNames) {
        if (prose.find(name) == std::string::npos) {
            fail(name + ": named nowhere in the guide");
        }
    }
    if (errors > 0) {
        return 1;
    }
    std::printf("%zu code blocks match the samples\n", blocks.size());
    return 0;
}

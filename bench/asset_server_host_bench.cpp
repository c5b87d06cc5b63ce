// Serves WORKSPACE/assets with the application's loopback asset server, prints where it serves
// (host, port and the key of the run: what stands before "/assets/" in the page's addresses) on one
// line and runs until standard input closes. Used by asset_server_vs_nginx.sh.

#include <iostream>
#include <string>

#include "workspace/local_asset_server.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: asset_server_host_bench WORKSPACE\n";
        return 2;
    }
    tamsel::workspace::LocalAssetServer server{{}};
    if (auto started = server.start(argv[1]); !started) {
        std::cerr << started.error().message() << "\n";
        return 1;
    }
    std::cout << server.addresses().base() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

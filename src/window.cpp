#include "window.h"

int Window::StartWindow() { return -1; }
bool Window::pollEvent(SDL_Event* event) { return SDL_PollEvent(event) != 0; }
void Window::updateSurface(double) {}
void Window::closeWindow() { SDL_Quit(); }
void Window::fillRect(int, int, int, int, uint32_t) {}
void Window::fillScreen(uint32_t) {}
uint32_t Window::getPixel(int, int) { return 0; }
void Window::drawPixel(int, int, uint32_t) {}
void Window::drawBuffer(uint32_t*) {}
void Window::setLogicalSize(int, int) {}
void Window::drawText(int, int, const std::string&, uint32_t) {}
bool Window::initAudio(int, uint16_t, int, int) { return false; }
void Window::queueAudio(std::vector<unsigned char>*) {}
void Window::pauseAudio(bool) {}
uint32_t Window::getQueuedAudioSize() const { return 0; }
void Window::clearAudioQueue() {}
void Window::closeAudio() {}
uint32_t Window::frameDelay(double, int64_t) { return 0; }
void Window::setRenderColor(uint32_t) {}

#pragma once

// The netplay client as the machine sees it. CPU::INetEvent carries the keyboard and
// control-port events between the CIA pair and the client: the client sends local input
// to the game host, which applies it with the same operations on its own CIA pair.
// CPU::INetClient is the client as a page of the board, with its chat line.

#include <cstdint>

#include "machine/interfaces/board.h"

namespace CPU {

class INetEvent {
public:
    virtual ~INetEvent() = default;

    virtual void AddSink(INetEvent* sink) { (void)sink; }
    virtual void RemoveSink(INetEvent* sink) { (void)sink; }
    // port 0 or 1; bits active low as the control port reads them.
    virtual void PortBits(uint32_t port, uint8_t bits) { (void)port, (void)bits; }
    // row and column 0-7 of the keyboard matrix.
    virtual void Key(uint32_t row, uint32_t column, bool pressed) {
        (void)row, (void)column, (void)pressed;
    }
    virtual void Result(int32_t code) { (void)code; }
};

class INetClient : public IBoard, public INetEvent {
public:
    // The board calls it just before it deletes the client.
    virtual void Detaching() {}
    virtual void OpenChat() {}
    // Draws the chat lines into the frame (from every frame end while a client exists).
    virtual void DrawChat() {}
};

} // namespace CPU

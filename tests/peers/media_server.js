// The media side of the scripted conference portal (socketio_peer.js --media):
// "publish" and "subscribe" are acknowledged with a new id ("pub-N",
// "sub-N"); each "soac" offer gets a werift peer of its own, whose answer goes
// back in a "progress" message {id, status: "soac", data: {type: "answer",
// sdp}} once werift's gathering has ended (only 127.0.0.1 candidates), and
// {id, status: "ready"} follows once werift is connected; {"type":
// "answered", id} is logged as the answer goes out. Our "soac"
// candidates go to werift's addIceCandidate without their "a=", and are
// logged in arrival order as {"type": "candidate", id, candidate}. A
// subscription's peer sends a 3-byte Opus silence frame every 20 ms on its
// audio and forwards the video of the publication whose id it subscribes
// (of every publication when it subscribes a stream no publication has, as
// the mixed stream); both carry the CSRC lists the test sets. Twice a second each session
// prints {"type": "media", id, audio: {packets}, video: {packets}}.
//
// Commands: {"cmd": "csrc", "kind": "audio"|"video", "list": [...]} sets a
// list ([] for none); {"cmd": "ready", "when": "connected"|"answer"|"never"|
// "fail"} says when "ready" goes out (once werift is connected, right after
// the answer, never, or an "error" instead of the answer);
// {"cmd": "fail", "id"} sends {id, status: "error"};
// {"cmd": "kill", "id"} closes that session's werift peer without a word.
const { RTCPeerConnection, RtpPacket, RtpHeader } = require('werift');
const { loopbackIce, gatheredLocalSdp } = require('./werift_loopback');

function create(out, emit) {
  let next = 1;
  let readyWhen = 'connected';
  const csrc = { audio: [], video: [] };
  const sessions = new Map(); // id -> { kind, from, pc, counts }

  const progress = (body) => emit('progress', body);

  function withCsrc(header, kind) {
    header.csrc = csrc[kind].slice();
    header.csrcLength = header.csrc.length;
    return header;
  }

  function startAudio(session, transceiver) {
    const silence = Buffer.from([0xf8, 0xff, 0xfe]);
    let sequence = 1;
    let timestamp = 960;
    session.timers.push(setInterval(() => {
      if (session.pc.connectionState !== 'connected') return;
      const header = withCsrc(new RtpHeader({ sequenceNumber: sequence, timestamp, marker: false }), 'audio');
      transceiver.sender.sendRtp(new RtpPacket(header, silence)).catch(() => {});
      session.counts.audio.sent += 1;
      sequence = (sequence + 1) & 0xffff;
      timestamp = (timestamp + 960) >>> 0;
    }, 20));
  }

  async function answer(id, session, sdp) {
    const pc = new RTCPeerConnection(loopbackIce);
    session.pc = pc;
    pc.onTransceiverAdded.subscribe((transceiver) => {
      if (session.kind === 'subscribe') {
        // We send what the client receives.
        transceiver.setDirection('sendonly');
        if (transceiver.kind === 'audio') startAudio(session, transceiver);
        if (transceiver.kind === 'video') session.videoSender = transceiver.sender;
        return;
      }
      transceiver.onTrack.subscribe((track) => {
        if (track.kind === 'video') {
          session.keyFrame = () => transceiver.receiver.sendRtcpPLI(track.ssrc).catch(() => {});
        }
        track.onReceiveRtp.subscribe((rtp) => {
          session.counts[track.kind].packets += 1;
          if (track.kind !== 'video') return;
          for (const s of sessions.values()) {
            // The publication of that id, or any publication for a stream none has (the mixed stream).
            if (s.kind !== 'subscribe' || !s.videoSender) continue;
            if (s.from !== id && sessions.has(s.from)) continue;
            const copy = RtpPacket.deSerialize(rtp.serialize());
            withCsrc(copy.header, 'video');
            s.videoSender.sendRtp(copy).catch(() => {});
            s.counts.video.sent += 1;
          }
        });
      });
    });
    pc.connectionStateChange.subscribe((state) => {
      out({ type: 'media-state', id, state });
      // A new subscriber decodes from a key frame on: ask the publications for one.
      if (state === 'connected' && session.kind === 'subscribe') {
        for (const s of sessions.values()) if (s.keyFrame) s.keyFrame();
      }
      if (state === 'connected' && readyWhen === 'connected' && !session.ready) {
        session.ready = true;
        progress({ id, status: 'ready' });
      }
    });
    if (readyWhen === 'fail') {
      progress({ id, status: 'error' });
      return;
    }
    await pc.setRemoteDescription({ type: 'offer', sdp });
    await pc.setLocalDescription(await pc.createAnswer());
    const answerSdp = await gatheredLocalSdp(pc);
    out({ type: 'answered', id });
    progress({ id, status: 'soac', data: { type: 'answer', sdp: answerSdp } });
    if (readyWhen === 'answer' && !session.ready) {
      session.ready = true;
      progress({ id, status: 'ready' });
    }
    for (const c of session.held.splice(0)) addCandidate(id, session, c);
  }

  function addCandidate(id, session, c) {
    if (!session.pc || !session.pc.remoteDescription) {
      session.held.push(c);
      return;
    }
    const text = String(c.candidate || '').replace(/^a=/, '');
    session.pc.addIceCandidate({ candidate: text, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex })
      .catch((e) => out({ type: 'media-error', id, message: String(e) }));
  }

  function close(id) {
    const s = sessions.get(id);
    if (!s) return;
    s.timers.forEach(clearInterval);
    if (s.pc) s.pc.close().catch(() => {});
    sessions.delete(id);
    out({ type: 'media-closed', id });
  }

  setInterval(() => {
    for (const [id, s] of sessions) out({ type: 'media', id, audio: s.counts.audio, video: s.counts.video });
  }, 500).unref();

  // The reply to an event, or undefined to leave it to the portal.
  function reply(name, args) {
    const body = args[0] || {};
    if (name === 'publish' || name === 'subscribe') {
      const id = (name === 'publish' ? 'pub-' : 'sub-') + next++;
      const media = body.media || {};
      const from = (media.video && media.video.from) || (media.audio && media.audio.from) || '';
      sessions.set(id, {
        kind: name, from, pc: null, held: [], timers: [], ready: false,
        counts: { audio: { packets: 0, sent: 0 }, video: { packets: 0, sent: 0 } },
      });
      return ['ok', { id }];
    }
    if (name === 'soac') {
      const s = sessions.get(body.id);
      const signaling = body.signaling || {};
      if (s && signaling.type === 'offer') {
        answer(body.id, s, signaling.sdp).catch((e) => out({ type: 'media-error', id: body.id, message: String(e) }));
      } else if (s && signaling.type === 'candidate') {
        out({ type: 'candidate', id: body.id, candidate: signaling.candidate.candidate });
        addCandidate(body.id, s, signaling.candidate);
      }
      return ['ok'];
    }
    if (name === 'unpublish' || name === 'unsubscribe') {
      close(body.id);
      return ['ok'];
    }
    return undefined;
  }

  const commands = {
    csrc: (c) => { csrc[c.kind] = c.list || []; },
    ready: (c) => { readyWhen = c.when; },
    fail: (c) => progress({ id: c.id, status: 'error' }),
    kill: (c) => {
      const s = sessions.get(c.id);
      if (s && s.pc) {
        s.timers.forEach(clearInterval);
        s.pc.close().catch(() => {});
      }
    },
  };

  return { reply, commands, closeAll: () => [...sessions.keys()].forEach(close) };
}

module.exports = { create };

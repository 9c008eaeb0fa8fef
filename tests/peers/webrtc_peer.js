// A WebRTC media peer on 127.0.0.1 (werift). The driver talks to it through
// JSON lines: it writes {"offer": sdp} to standard input; the peer answers
// with {"answer": sdp} once its gathering has ended, with only 127.0.0.1
// candidates. Every RTP packet it receives is counted per kind and echoed back
// on the same transceiver with the CSRC list [ssrc+1, ssrc+2, ...] (CSRC_COUNT
// entries, 3 unless set). Twice a second it prints
// {"stats": {"video": {"packets", "bytes", "ssrc"}, "audio": {...}}, "ms"}
// ("bytes" counts payload bytes, "pt" is the last payload type seen and "ts"
// the RTP time stamp of the last packet, so a rate can be taken over the
// media's own time rather than the time packets took to arrive). With
// GENERATE_AUDIO=N it also sends, once connected, a 3-byte Opus silence frame
// every 20 ms on each audio transceiver, N frames in all, counted in
// "generated" ({"packets", "bytes"}: payload bytes); GENERATE_CSRC="1,2,3"
// gives those frames that CSRC list. With VIDEO_CODECS set
// ("H264,VP9,VP8": any of these, in werift's order of preference) werift knows
// only those video codecs; otherwise its defaults. With OFFER_ORDER=1 as well
// it answers its video codecs in the order of the offer's m-line, as browsers
// answer, instead of its own.
// {"makeOffer": true} turns the roles round: werift offers video and audio
// send-receive as {"offer": sdp} (after its gathering, 127.0.0.1 only) and
// controls ICE; {"answer": sdp} is set as the remote answer, acknowledged with
// {"answered": true}.
// {"candidate": {"candidate", "sdpMid", "sdpMLineIndex"}} is given to
// addIceCandidate and acknowledged with {"added": the candidate text}.
// {"relay": true} opens a second way to werift's ICE port: a UDP relay on
// 127.0.0.1 that forwards each datagram to werift and its replies back to the
// last sender; it answers {"relay": port} and the stats gain "relay"
// ({"packets", "bytes"}: the RTP and RTCP it carried towards werift;
// "checks": the STUN messages).
// With ECHO_DROP_VIDEO=N the first N video packets are counted but not
// echoed, as if lost on the way back. A picture-loss request (PLI) for an echo
// is sent on to the echoed stream's sender, counted in "pli" ({"received",
// "forwarded"}).
// It ends when standard input closes, or after LIFETIME_MS (60 s unless set).
const dgram = require('dgram');
const readline = require('readline');
const { RTCPeerConnection, RtpPacket, RtpHeader, useH264, useVP8, useVP9, useOPUS } = require('werift');
const { loopbackIce, gatheredLocalSdp } = require('./werift_loopback');

const csrcCount = Number(process.env.CSRC_COUNT || 3);
const lifetime = Number(process.env.LIFETIME_MS || 60000);
const start = Date.now();
const print = (o) => process.stdout.write(JSON.stringify(o) + '\n');

const videoCodecs = { H264: useH264, VP8: useVP8, VP9: useVP9 };
const codecs = process.env.VIDEO_CODECS
  ? { audio: [useOPUS()], video: process.env.VIDEO_CODECS.split(',').map((name) => videoCodecs[name]()) }
  : undefined;

const pc = new RTCPeerConnection({ ...(codecs ? { codecs } : {}), ...loopbackIce });

const counts = {
  video: { packets: 0, bytes: 0, ssrc: 0, pt: 0, ts: 0 },
  audio: { packets: 0, bytes: 0, ssrc: 0, pt: 0, ts: 0 },
  generated: { packets: 0, bytes: 0 },
  pli: { received: 0, forwarded: 0 },
};

// werift's host port on 127.0.0.1, from its local description.
function iceHostPort() {
  const line = pc.localDescription.sdp.split(/\r\n/).find((l) => / 127\.0\.0\.1 \d+ typ host/.test(l));
  return line ? Number(line.split(' ')[5]) : 0;
}

function openRelay() {
  const target = iceHostPort();
  const front = dgram.createSocket('udp4');
  const back = dgram.createSocket('udp4');
  let sender;
  counts.relay = { packets: 0, bytes: 0, checks: 0 };
  front.on('message', (data, from) => {
    sender = from;
    // RTP and RTCP start with version 2; STUN and DTLS do not.
    if (data.length > 0 && data[0] >= 128 && data[0] <= 191) {
      counts.relay.packets += 1;
      counts.relay.bytes += data.length;
    } else if (data.length > 0 && data[0] < 2) {
      counts.relay.checks += 1;
    }
    back.send(data, target, '127.0.0.1');
  });
  back.on('message', (data) => sender && front.send(data, sender.port, sender.address));
  back.bind(0, '127.0.0.1', () => front.bind(0, '127.0.0.1', () => print({ relay: front.address().port })));
}

const generate = Number(process.env.GENERATE_AUDIO || 0);
const generatedCsrc = (process.env.GENERATE_CSRC || '').split(',').filter((x) => x).map(Number);
if (generate > 0) {
  const silence = Buffer.from([0xf8, 0xff, 0xfe]);
  let sequence = 1;
  let timestamp = 960;
  const timer = setInterval(() => {
    if (pc.connectionState !== 'connected') return;
    if (counts.generated.packets >= generate) return clearInterval(timer);
    for (const t of pc.getTransceivers()) {
      if (t.kind !== 'audio') continue;
      const header = new RtpHeader({ sequenceNumber: sequence, timestamp, marker: false });
      if (generatedCsrc.length) {
        header.csrc = generatedCsrc;
        header.csrcLength = generatedCsrc.length;
      }
      t.sender.sendRtp(new RtpPacket(header, silence)).catch(() => {});
      counts.generated.packets += 1;
      counts.generated.bytes += silence.length;
    }
    sequence = (sequence + 1) & 0xffff;
    timestamp = (timestamp + 960) >>> 0;
  }, 20);
}

const dropVideo = Number(process.env.ECHO_DROP_VIDEO || 0);

// A picture-loss request (PLI, or FIR) for an echo goes on to the echoed
// stream's sender as a PLI, as a media server passes it on. werift hands it
// to whichever sender or receiver has the request's sender SSRC, so the echo
// it is for is found by the SSRC it names.
const PSFB = 206;
const PLI = 1;
const FIR = 4;
function forwardPictureLoss(packet) {
  if (packet.type !== PSFB) return;
  const f = packet.feedback;
  let targets;
  if (f.count === PLI) targets = [f.mediaSsrc];
  else if (f.count === FIR) targets = f.fir.map((e) => e.ssrc);
  else return;
  for (const t of pc.getTransceivers()) {
    if (!targets.includes(t.sender.ssrc)) continue;
    const c = counts[t.kind];
    counts.pli.received += 1;
    if (!c || !c.ssrc) continue;
    t.receiver.sendRtcpPLI(c.ssrc).then(() => { counts.pli.forwarded += 1; }).catch(() => {});
  }
}
const echoing = new Set();
function echo(transceiver) {
  if (echoing.has(transceiver)) return;
  echoing.add(transceiver);
  transceiver.sender.onRtcp.subscribe(forwardPictureLoss);
  transceiver.receiver.onRtcp.subscribe(forwardPictureLoss);
  transceiver.onTrack.subscribe((track) => {
    const kind = track.kind;
    track.onReceiveRtp.subscribe((rtp) => {
      const c = counts[kind];
      if (!c) return;
      c.packets += 1;
      c.bytes += rtp.payload.length;
      c.ssrc = rtp.header.ssrc;
      c.pt = rtp.header.payloadType;
      c.ts = rtp.header.timestamp >>> 0;
      if (kind === 'video' && c.packets <= dropVideo) return;
      const csrc = [];
      for (let i = 1; i <= csrcCount; i++) csrc.push((rtp.header.ssrc + i) >>> 0);
      rtp.header.csrc = csrc;
      rtp.header.csrcLength = csrc.length;
      transceiver.sender.sendRtp(rtp).catch(() => {});
    });
  });
}

pc.onTransceiverAdded.subscribe((transceiver) => {
  // Echoing needs a sending side on every section the driver offers.
  if (transceiver.direction === 'recvonly') transceiver.setDirection('sendrecv');
  echo(transceiver);
});

pc.connectionStateChange.subscribe((state) => print({ state }));

// Codec names of the offer's video m-line, in its order.
function offeredVideoOrder(sdp) {
  const mline = sdp.split(/\r\n/).find((l) => l.startsWith('m=video '));
  if (!mline) return [];
  const names = {};
  for (const m of sdp.matchAll(/a=rtpmap:(\d+) ([^/]+)\//g)) names[m[1]] = m[2].toUpperCase();
  return mline.split(' ').slice(3).map((pt) => names[pt]);
}

async function answer(offer) {
  await pc.setRemoteDescription({ type: 'offer', sdp: offer });
  if (codecs && process.env.OFFER_ORDER === '1') {
    const order = offeredVideoOrder(offer);
    const rank = (c) => {
      const i = order.indexOf(c.mimeType.split('/')[1].toUpperCase());
      return i < 0 ? order.length : i;
    };
    const sorted = [...codecs.video].sort((a, b) => rank(a) - rank(b));
    for (const t of pc.getTransceivers()) if (t.kind === 'video') t.setCodecPreferences(sorted);
  }
  const local = await pc.createAnswer();
  await pc.setLocalDescription(local);
  print({ answer: await gatheredLocalSdp(pc) });
}

// werift offers (and so controls ICE): video, then audio, both send-receive.
async function offer() {
  for (const kind of ['video', 'audio']) echo(pc.addTransceiver(kind, { direction: 'sendrecv' }));
  await pc.setLocalDescription(await pc.createOffer());
  print({ offer: await gatheredLocalSdp(pc) });
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  let msg;
  try { msg = JSON.parse(line); } catch { return; }
  if (msg.offer) answer(msg.offer).catch((e) => print({ error: String(e) }));
  if (msg.makeOffer) offer().catch((e) => print({ error: String(e) }));
  if (msg.answer) {
    pc.setRemoteDescription({ type: 'answer', sdp: msg.answer })
      .then(() => print({ answered: true }))
      .catch((e) => print({ error: String(e) }));
  }
  if (msg.relay) openRelay();
  if (msg.candidate) {
    pc.addIceCandidate(msg.candidate)
      .then(() => print({ added: msg.candidate.candidate }))
      .catch((e) => print({ error: String(e) }));
  }
});
rl.on('close', () => process.exit(0));

setInterval(() => print({ stats: counts, ms: Date.now() - start }), 500);
setTimeout(() => process.exit(0), lifetime);
print({ ready: true });

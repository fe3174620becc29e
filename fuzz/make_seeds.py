#!/usr/bin/env python3
"""Writes the seed corpus of every target into fuzz/corpus/<target>/, one file per seed, in the
input layout each target's source describes. Run it again after changing a layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def text(b):
    return u8(len(b)) + b


def long_text(b):
    return u16(len(b)) + b


def pieces(answer, cuts=()):
    return u8(len(cuts)) + b"".join(u16(c) for c in cuts) + answer


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def http_answer(body, content_length=True, status=b"HTTP/1.0 200 OK"):
    head = status + b"\r\n"
    if content_length:
        head += b"Content-Length: " + str(len(body)).encode() + b"\r\n"
    return head + b"\r\n" + body


# http_request: flags, capacity, follow-ups, user, password, URL user, URL password, path, answer.
def http_request_seed(flags, capacity, answer, cuts=(), follow=(), user=b"admin", password=b"pw",
                      url_user=b"", url_password=b"", path=b"io/motiondata.cgi"):
    out = u8(flags) + u16(capacity) + u8(len(follow))
    for mode, cap in follow:
        out += u8(mode) + u16(cap)
    out += long_text(user) + long_text(password) + text(url_user) + text(url_password) + text(path)
    return out + pieces(answer, cuts)


write("http_request", "content_length", http_request_seed(0, 1024, http_answer(b"alarm"), cuts=(10, 30)))
write("http_request", "close_no_length", http_request_seed(0, 1024, http_answer(b"state0:H\r\n", False)))
write("http_request", "hold_complete", http_request_seed(4, 1024, http_answer(b"12345"), cuts=(38,)))
write("http_request", "buffer_full", http_request_seed(0, 500, http_answer(b"x" * 700, False), cuts=(100, 499)))
write("http_request", "lf_only_header",
      http_request_seed(0, 3072, b"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc", cuts=(5, 17, 20)))
write("http_request", "kept_motion",
      http_request_seed(1, 1024, b"HTTP/1.0 200 OK\r\n\r\n" + b"alarm=0\r\n" + b"alarm=1\r\n" + b"alarm=0\r\n",
                        cuts=(19, 28, 37), follow=((1, 1024), (1, 1024), (0, 64))))
write("http_request", "url_login",
      http_request_seed(0x20 | 0x40, 200, http_answer(b"", True, b"HTTP/1.0 401 Unauthorized"), url_user=b"root",
                        url_password=b"pass:word", path=b"admin/getparam.cgi?hwmodel"))
write("http_request", "no_read", http_request_seed(2 | 1, 0, http_answer(b"late"), follow=((1, 100),)))


# multipart_parser: flags, boundary (or Content-Type), largest part, stop after, stream and cuts.
def multipart_seed(boundary, stream, cuts=(), flags=0, max_part=4096, stop_after=0):
    return u8(flags) + text(boundary) + u16(max_part) + u8(stop_after) + pieces(stream, cuts)


JPEG = b"\xff\xd8\xff\xe0" + bytes(range(40)) + b"\xff\xd9"
sized = b"".join(b"--myboundary\r\nContent-Type: image/jpeg\r\nContent-Length: " + str(len(JPEG)).encode() +
                 b"\r\n\r\n" + JPEG + b"\r\n" for _ in range(3))
write("multipart_parser", "sized_parts", multipart_seed(b"myboundary", sized + b"--myboundary--\r\n", (10, 70, 71)))
scan = b"".join(b"--myboundary\r\nContent-Type: image/jpeg\r\n\r\n" + JPEG + b"\r\n" for _ in range(2))
write("multipart_parser", "scanned_parts", multipart_seed(b"myboundary", scan + b"--myboundary--", (50, 51, 52)))
write("multipart_parser", "content_type",
      multipart_seed(b"multipart/x-mixed-replace; boundary=\"--frame\"", b"preamble\r\n--frame\r\n\r\n" + JPEG +
                     b"\r\n--frame\r\nContent-Length: 4\r\n\r\nabcd\r\n--frame--", (3, 21), flags=1))
write("multipart_parser", "oversized", multipart_seed(b"b", b"--b\r\n\r\n" + b"x" * 300 + b"\r\n--b\r\n", (100,), max_part=200))
write("multipart_parser", "stop", multipart_seed(b"myboundary", sized, (5,), stop_after=2))
DASHES = b"-" * 10
write("multipart_parser", "dash_boundary",
      multipart_seed(DASHES, b"--" + DASHES + b"\r\n\r\nONE\r\n" + b"-" * 13 + b"x\r\n--" + DASHES + b"\r\n\r\nTWO\r\n--" +
                     DASHES + b"--\r\n", (12, 13, 33, 34)))


# TQLX datagrams.
MAGIC = 0x54514C58


def tlv(kind, value):
    return u16(kind) + u16(len(value)) + value


def tqlx(kind, tlvs, target=b"\0" * 8, count=None):
    return (u32(MAGIC) + u32(kind) + b"\0" * 8 + target + u32(len(tlvs) if count is None else count) +
            b"".join(tlvs))


IFACE = bytes([0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1])
full_answer = tqlx(1, [tlv(0, b"3.2.1\0\0\0"), tlv(1, b"CAM-1\0\0\0"), tlv(2, IFACE), tlv(3, u16(0) + u16(1)),
                       tlv(6, bytes([10, 0, 0, 53])), tlv(6, bytes([10, 0, 0, 54])), tlv(7, u16(4) + u16(0) + u16(1) + u16(2)),
                       tlv(13, u32(77)), tlv(14, b"SN-0001\0"), tlv(4097, b"Entrance camera north\0"),
                       tlv(4098, bytes([1, 2, 0, 0]))])
write("tqlx_answer", "full", full_answer)
write("tqlx_answer", "short_name_only", tqlx(1, [tlv(1, b"CAM-1\0\0\0"), tlv(2, IFACE[:6] + b"\1\2" + IFACE[8:])]))
write("tqlx_answer", "cut_tlv", tqlx(1, [tlv(0, b"1.0\0"), tlv(14, b"x" * 80)], count=5)[:-20])
write("tqlx_answer", "nvr_model", tqlx(1, [tlv(3, u16(6) + u16(7)), tlv(2, IFACE), tlv(6, b"\1\2\3\4") * 3]))
write("tqlx_answer", "request", tqlx(0, []))


# tqlx_identity: local address, interface count, where, integers, texts, the request's sender.
def identity_seed(local, count, where, ints, suffix, ip, gateway, mac, name, dns1, dns2, version):
    out = bytes(local) + u32(count) + u8(where) + b"".join(u32(v & 0xFFFFFFFF) for v in ints)
    out += text(suffix) + text(ip) + text(gateway) + text(mac) + long_text(name)
    return out + text(dns1) + text(dns2) + text(version) + bytes(range(1, 9))


write("tqlx_identity", "planted", identity_seed([192, 168, 1, 10], 1, 0x80, [0, 1, 77, 4, 0, 1, 1], b"/24", b"",
                                                 b"192.168.1.1", b"00:11:22:aa:bb:cc", b"Entrance camera",
                                                 b"10.0.0.53", b"10.0.0.54", b"3.2.1"))
write("tqlx_identity", "second_iface", identity_seed([10, 0, 0, 5], 3, 0x80 | 0x21, [-1, -1, -1, -1, -1, -1, 2],
                                                      b"/20", b"", b"10.0.0.1/8", b"01:02:03:04:05:06:07:08",
                                                      b"x" * 1200, b"1.2.3", b"1.2.3.4.5", b"v" * 100))
write("tqlx_identity", "no_match", identity_seed([10, 0, 0, 5], 1, 0, [0] * 7, b"", b"10.0.0.6/24", b"", b"",
                                                  b"", b"", b"", b""))


# tqlx_requests: MAC bytes, flags, user, password, MAC texts, settings record.
def net_cfg(use_dhcp=0, ip=b"\xc0\xa8\x01\x0a", mask=b"\xff\xff\xff\0", gw=b"\xc0\xa8\x01\x01", name=b"",
            dns1=b"\0\0\0\0", dns2=b"\0\0\0\0", changed=(1, 1, 1, 1)):
    return (u8(use_dhcp) + ip + mask + gw + b"\0" * 4 + name.ljust(100, b"\0") + b"model".ljust(100, b"\0") +
            dns1 + dns2 + bytes(changed))


write("tqlx_requests", "all_changed",
      bytes(range(8)) + u8(1) + text(b"admin") + text(b"secret") + text(b"00:11:22:33:44:55") +
      text(b"00:11:22:33:44:66") + net_cfg(name=b"Entrance camera north", dns2=b"\x0a\0\0\x35"))
write("tqlx_requests", "dhcp_eight_pairs",
      bytes(range(8, 16)) + u8(2) + text(b"administrator") + text(b"") + text(b"00:11:22:33:44:55:66:77") +
      text(b"zz:11") + net_cfg(use_dhcp=1, name=b"CAM-1", changed=(1, 1, 0, 0)))
write("model_table", "shipped", open(os.path.join(HERE, "..", "scanprobe", "resources", "models.csv"), "rb").read())
write("model_table", "quoted",
      b"modelno,model,sub_modelno,sub_model,zrt_model,device_class,setup_page,setup_is_https,proxy_has_2_port,set_blink\r\n"
      b"0x0006,x,0x0007,Name,Z,NVR/VMS,,TRUE,FALSE,TRUE\r\n"
      b"0x0006,\"a,\"\"b\"\"\",0x0007,Other,Z,PTZ Dome,/s,true,TRUE,FALSE\r\n"
      b"0x12345,short,row\r\n\"0x0001\",m,zz,s,z,ptz dome,,TRUE,TRUE,TRUE,extra\n")


# deployment_client: selector, body size, content-type size, flags, interface, records, name, JSON, data.
def record(vendor=b"Brisvale", model=b"BVC-2100", serial=b"SN1", mac=b"00:11:22:aa:bb:cc", version=b"1.0",
           name=b"CAM-1", protocol=b"TQLX", ip=b"10.1.2.3:8080/16", gateway=b"10.1.0.1", dns1=b"10.0.0.53",
           dns2=b"", setup=b"/setup.html", ints=(1, 2, 2, 1, 0, 5, 1, 1, 63), flags=0x3F):
    out = text(vendor) + text(model) + text(serial) + text(mac) + text(version) + long_text(name) + text(protocol)
    out += text(ip) + text(gateway) + text(dns1) + text(dns2) + text(setup)
    return out + b"".join(u32(v & 0xFFFFFFFF) for v in ints) + u8(flags)


IFACE_ADDR = bytes([192, 168, 1, 20])


def depl_seed(selector, json=b"", data=b"", records=(), body_size=1024, type_size=32, flags=0, name=b""):
    out = u8(selector) + u16(body_size) + u8(type_size) + u8(flags) + IFACE_ADDR + u8(len(records))
    out += b"".join(records)
    if selector >= 6:
        out += text(name)
    return out + long_text(json) + data


write("deployment_client", "get_version", depl_seed(0))
write("deployment_client", "scan_records",
      depl_seed(3, records=(record(), record(mac=b"", serial=b"SN2", ip=b"10.1.2.4/40", vendor=b"Axis"),
                            record(vendor=b"caf\xe9 \xff", name=b"x" * 1200, ip=b"9" * 100)), flags=8))
write("deployment_client", "scan_small_body", depl_seed(3, records=(record(),), body_size=60, flags=8))
write("deployment_client", "blink",
      depl_seed(1, b'{"DiscoveryProtocol":"TQLX","DVR_IP":"192.168.1.20:8080/cfg","MAC":"00:11:22:aa:bb:cc"}'))
write("deployment_client", "set_address",
      depl_seed(2, b'{"DiscoveryProtocol":"TQLX","DVR_IP":"192.168.1.20","old_IP":"10.1.2.3","IP":"10.1.2.9",'
                   b'"SubnetMask":"255.255.0.0","Gateway":"10.1.0.1","DNS1":"10.0.0.53","DNS2":"10.0.0.300",'
                   b'"MAC":"00:11:22:aa:bb:cc","NEWMAC":"","Name":"' + b"n" * 120 + b'","username":"admin",'
                   b'"password":"","DHCP":"True","NameChanged":"True","DNS1Changed":"true","port":80}',
                records=(record(ip=b"10.1.2.3"),)))
write("deployment_client", "upgrade_start",
      depl_seed(4, b'{"brand":"Oncam","model":"EVO-05LNT","username":"admin","password":"pw","IP":"127.0.0.1",'
                   b'"port":"8080","filesize":"10","chunkSize":" +10"}', b"fw.bin\n3\nabc"))
write("deployment_client", "upgrade_chunk",
      depl_seed(5, b'{"upgradeGuid":"1","chunkNumber":"2","finalChunk":"TRUE","chunkSize":"3"}', b"abc"))
write("deployment_client", "unknown", depl_seed(6, b'[1,2,{"a":null}]', name=b"getversion", body_size=0, type_size=0,
                                                 flags=4))


# evo_answers: request (0 identity, 1 input, 2 motion), reads after close, then the answer.
IDENTITY = b"cameraname=lobby\r\nmacaddress=00:16:2c:00:00:02\r\nsoftwareversion=3.0\r\nhwmodel=EVO-05LNT\r\n"
write("evo_answers", "identity", u8(0) + u8(0) + pieces(http_answer(IDENTITY), (20, 60)))
write("evo_answers", "identity_hostile",
      u8(0) + u8(0) + pieces(http_answer(b"cameraname=a\"b\\c\x01\r\nhwmodel=EVO-12N\nmacaddress=" + b"m" * 600 +
                                        b"\nsoftwareversion=\r\n", False), (5,)))
write("evo_answers", "input_high", u8(1) + u8(0) + pieces(http_answer(b"state0:H\r\n")))
write("evo_answers", "input_unavailable", u8(1) + u8(0) + pieces(http_answer(b"IO data unavailable", False)))
write("evo_answers", "motion_pushes",
      u8(2) + u8(2) + pieces(b"HTTP/1.0 200 OK\r\n\r\nalarm=1\r\nalarm=0\r\nalarm=1\r\n" + b"\0" * 8 + b"alarm=0",
                            (19, 28, 37, 46)))

# halocam_motion: the answer.
write("halocam_motion", "pushes", pieces(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nalarm=0\r\nalarm=1\r\n"
                                         b"alarm=0\r\n\0alarm=1\r\n", (45, 54, 63)))
write("halocam_motion", "long_push", pieces(b"HTTP/1.0 200 OK\n\n" + b"x" * 1500 + b"alarm=1", (1000, 1030)))


# evo_metadata: flags, then the track and its cuts.
END = b"</tt:Event></tt:MetaDataStream>"


def box(l, t, r, b):
    return b'<oncam:BoundingBox left="%s" top="%s" right="%s" bottom="%s"/>' % (l, t, r, b)


def message(histogram, boxes=b""):
    return b'<wsnt:NotificationMessage><tt:Data Histogram="' + histogram + b'">' + boxes + b"</tt:Data>" + END


track = (b"<tt:MetaDataStream>" + message(b"0.37", box(b"0.5", b"0.25", b"0.75", b"1.0")) +
         message(b"0.2", box(b"0.1", b"0.1", b"0.2", b"0.2") + box(b"7", b"-9", b"1e30", b"nan")) + message(b"0"))
write("evo_metadata", "three_messages", u8(0) + pieces(track, (40, 200, 201, 230)))
write("evo_metadata", "kind_zero_first", u8(1) + pieces(track, (100,)))
write("evo_metadata", "odd_values",
      u8(0) + pieces(b'<x histogram="0.25">' + box(b"0.0000000000000001", b"0.5", b"0.6", b"0.75") +
                     b'<oncam:BoundingBox left="0.9"' + END + message(b"0.50000000000000") + message(b"1e300")))


# firmware_upload: total, last + 1, more, flags, then the chunk.
def chunk_seed(chunk, total=0, last=1, more=0, flags=0):
    return u32(total & 0xFFFFFFFF) + u8(last + 1) + u8(more) + u8(flags) + chunk


write("firmware_upload", "first_part", chunk_seed(b"fw.bin\n100\n" + b"\x55" * 100, total=0))
write("firmware_upload", "crlf_header", chunk_seed(b"update.tar\r\n3\r\nabc", total=-1))
write("firmware_upload", "no_second_line", chunk_seed(b"fw.bin\n100", total=5))
write("firmware_upload", "quoted_name", chunk_seed(b'f"w\n1\nx', total=5))
write("firmware_upload", "later_chunk", chunk_seed(b"rebootnow", more=1))
write("firmware_upload", "abort", chunk_seed(b"", more=1, flags=1))
write("firmware_upload", "huge_size", chunk_seed(b"fw\n2147482624\n", total=1))


# firmware_transfer: reply, flags, part count - 1, parts (name, 16-bit length, data), cuts.
def transfer_seed(reply, flags, parts, cuts=()):
    out = u8(reply) + u8(flags) + u8(len(parts) - 1)
    for name, data in parts:
        out += text(name) + long_text(data)
    return out + u8(len(cuts)) + b"".join(u16(c) for c in cuts)


FW = bytes((i * 131 + 7) % 256 for i in range(300)).replace(b"\r", b"r")
write("firmware_transfer", "one_part", transfer_seed(0, 0, [(b"fw.bin", FW)]))
write("firmware_transfer", "three_chunks", transfer_seed(0, 0, [(b"fw.bin", FW)], (50, 200)))
write("firmware_transfer", "two_parts_rebootnow", transfer_seed(1, 1, [(b"fw.bin", FW[:100]), (b"app.img", FW)],
                                                                (120, 125, 300)))
write("firmware_transfer", "refused", transfer_seed(5, 0, [(b"fw.bin", FW)], (100,)))
write("firmware_transfer", "bad_second_header", transfer_seed(0, 2, [(b"fw.bin", FW[:50]), (b"app.img", FW)], (60,)))

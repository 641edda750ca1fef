"""The store's own pages, shown inside the program (store views, read view, book-information
layer) or in a browser (subscription, forgotten and changed password).

Every page is one HTML shell: the texts that come from the catalogue or an account travel as
JSON in a data block (with "<", ">" and "&" escaped, so that nothing in a title can end the block)
and the page script puts them in with textContent; the few texts written into the shell itself
go through html.escape. Pages keep their address from other sites (referrer policy same-origin).
"""

import base64
import html
import json
import os
from urllib.parse import urlencode

from . import catalogue
from .issues import PREVIEW_PAGES

STATIC_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "pages")
STATIC_PREFIX = "/ebooks/_store/"
PAGE_SIZE = 18  # covers on one page of the store grid

MODE_NAMES = {"ebooks": "个人版", "enter": "企业版"}
STORE_NAMES = {"mag": "杂志商店", "book": "图书商店"}
SECTION_OF = {"mag": "magazine", "book": "nivora"}


def _json_block(data):
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"))
    return (text.replace("&", "\\u0026").replace("<", "\\u003c").replace(">", "\\u003e")
            .replace("\u2028", "\\u2028").replace("\u2029", "\\u2029"))


def shell(kind, title, data, body_class=""):
    """A page of `kind` (the script's entry) with its data block."""
    return (
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n"
        '<meta name="referrer" content="same-origin">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        f"<title>{html.escape(title)}</title>\n"
        f'<link rel="stylesheet" href="{STATIC_PREFIX}store.css">\n'
        f'</head>\n<body class="{html.escape(kind)} {html.escape(body_class)}" '
        f'data-page="{html.escape(kind)}">\n'
        '<div id="app"></div>\n'
        f'<script id="store-data" type="application/json">{_json_block(data)}</script>\n'
        f'<script src="{STATIC_PREFIX}store.js"></script>\n'
        "</body></html>\n")


def static_file(name):
    """(bytes, content type) of a page asset, or None."""
    types = {".css": "text/css; charset=utf-8", ".js": "application/javascript; charset=utf-8",
             ".svg": "image/svg+xml"}
    ext = os.path.splitext(name)[1]
    if ext not in types or "/" in name or name.startswith("."):
        return None
    try:
        with open(os.path.join(STATIC_DIR, name), "rb") as f:
            return f.read(), types[ext]
    except OSError:
        return None


def issue_data(issue, base=""):
    urls = catalogue.issue_urls(issue, base)
    return {"pid": issue.pid, "id": issue.record_id, "type": issue.type, "name": issue.name,
            "date": issue.date, "price": issue.price, "paid": issue.paid,
            "sort": issue.sort_id, "cls": issue.class_id,
            "sortName": catalogue.sort_name(issue.type, issue.sort_id),
            "feature": issue.feature, "cover": urls["pic1"], "coverSmall": urls["s_pic"],
            "description": issue.description, "rec": issue.rec_content, "pages": issue.pages,
            "author": issue.author, "kind": issue.reader_kind, "added": issue.add_time,
            "colour": "#%02x%02x%02x" % issue.colour}


def user_data(account, password, encoded_name):
    """What a page knows of the account its address names (None: nobody)."""
    if account is None:
        return None
    return {"id": account["id"], "name": account["name"], "vip": account.get("vip", "0"),
            "balance": catalogue.format_money(account["balance"]),
            "kind": account.get("kind", "user"),
            "owned": [pid for t, pid in account.get("bought", [])],
            "ownedKeys": [f"{t}_{pid}" for t, pid in account.get("bought", [])],
            "pass": password, "user": encoded_name}


def store_page(type_, mode, account, password, encoded_name, check_code):
    categories = [{"id": s.id, "name": s.sort_name,
                   "items": [{"id": i, "name": n} for i, _, n in s.items]}
                  for s in catalogue.categories_of(type_)]
    # Newest first, as a store lists them.
    items = sorted(catalogue.issues_of(type_), key=lambda i: (i.add_time, i.pid), reverse=True)
    data = {"type": type_, "mode": mode, "section": SECTION_OF[type_],
            "store": STORE_NAMES[type_], "modeName": MODE_NAMES[mode],
            "user": user_data(account, password, encoded_name),
            "categories": categories, "issues": [issue_data(i) for i in items],
            "pageSize": PAGE_SIZE, "checkCode": bool(check_code),
            "loginUrl": f"/{mode}/nivora/index.php/userLogin/login",
            "codeUrl": f"/{mode}/nivora/index.php/UserLogin/clientCode/",
            "buyUrl": "/ebooks/system/index.php/index/magBuy/",
            "subscribeUrl": "/magazine/digi_subscription.php?oemname=quorvex&vs=5"}
    return shell("store", f"{STORE_NAMES[type_]} · {MODE_NAMES[mode]}", data)


def decode_pid(query_pid):
    """The issue id of the online page's pid= (standard Base64 of the id)."""
    try:
        return base64.b64decode(query_pid.encode("ascii"), validate=True).decode("ascii")
    except (ValueError, UnicodeError):
        return ""


def allowed_pages(issue, account):
    """How many pages of the issue the account may see online."""
    if not issue.paid or (account and [issue.type, issue.pid] in account.get("bought", [])):
        return issue.pages
    return min(PREVIEW_PAGES, issue.pages)


def online_page(type_, issue, account, password, encoded_name, enter):
    data = {"type": type_, "user": user_data(account, password, encoded_name),
            "enter": enter, "buyUrl": "/ebooks/system/index.php/index/magBuy/"}
    if issue is None:
        data["issue"] = None
        return shell("online", "在线阅读", data)
    allowed = allowed_pages(issue, account)
    query = ""
    if account is not None:
        query = "?" + urlencode({"user": encoded_name, "pass": password})
    data.update({
        "issue": issue_data(issue),
        "allowed": allowed, "preview": allowed < issue.pages,
        "pageUrls": [f"/ebooks/pages/{issue.type}/{issue.pid}/p{n:03d}.jpg{query}"
                     for n in range(1, allowed + 1)]})
    return shell("online", f"{issue.name} {issue.date} · 在线阅读", data)


def info_page(type_, issue, act):
    related = []
    if issue is not None:
        related = [{"id": i.record_id, "name": i.name, "date": i.date,
                    "cover": issue_data(i)["coverSmall"]}
                   for i in catalogue.issues_of(type_)
                   if i.sort_id == issue.sort_id and i.pid != issue.pid][:4]
    data = {"type": type_, "act": act, "issue": issue_data(issue) if issue else None,
            "related": related}
    title = f"{issue.name} {issue.date}" if issue else "书刊信息"
    return shell("info", title, data)


def buy_page(type_, issue, mode, check_code):
    data = {"type": type_, "issue": issue_data(issue) if issue else None,
            "loginUrl": f"/{mode}/nivora/index.php/userLogin/login",
            "codeUrl": f"/{mode}/nivora/index.php/UserLogin/clientCode/",
            "checkCode": bool(check_code),
            "buyUrl": "/ebooks/system/index.php/index/magBuy/"}
    return shell("buy", "购买", data)


def subscribe_page(message="", ok=False):
    brands = {}
    for issue in catalogue.issues_of("mag"):
        brands.setdefault(issue.brand_id, issue)  # the first issue stands for its magazine
    latest = {}
    for issue in catalogue.issues_of("mag"):
        latest[issue.brand_id] = issue
    plans = []
    for brand_id, first in brands.items():
        newest = latest[brand_id]
        year = max(1, catalogue.parse_money(newest.price) or 500) * 10
        plans.append({"brand": brand_id, "name": first.name, "cover": issue_data(newest)["cover"],
                      "sortName": catalogue.sort_name("mag", first.sort_id),
                      "pid": newest.pid, "year": catalogue.format_money(year)})
    return shell("subscribe", "杂志订阅", {"plans": plans, "message": message, "ok": ok})


def form_page(kind, title, message="", ok=False, fields=None):
    return shell(kind, title, {"message": message, "ok": ok, "fields": fields or {}})
